/*
 * Reads the radix character through a temporary locale object, leaving the process's global locale
 * unchanged.
 */
#include "calibration/console/decimal_separator.hpp"

#include <langinfo.h>
#include <locale.h>

namespace calibration {

char LocaleDecimalSeparator() {
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char sep = (radix != nullptr && radix[0] != '\0') ? radix[0] : '.';
  // The byte is copied out first because radix points into loc's data.
  freelocale(loc);
  return sep;
}

}  // namespace calibration
