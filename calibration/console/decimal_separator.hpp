#pragma once
// The decimal separator of the number renderings, from the user's locale.

namespace calibration {

// First byte of the decimal separator of the numeric locale that the
// environment chooses (LC_ALL, LC_NUMERIC, LANG), or a full stop when the
// locale cannot be read.
char LocaleDecimalSeparator();

}  // namespace calibration
