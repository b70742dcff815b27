// The decimal separator chosen by the user's numeric locale.
#include "calibration/console/decimal_separator.hpp"

#include <gtest/gtest.h>

#include <locale.h>

#include <cstdlib>
#include <string>

namespace calibration {
namespace {

// Sets LC_ALL for the life of the object, then restores it.
class ScopedLcAll {
 public:
  explicit ScopedLcAll(const char* value) {
    const char* old = std::getenv("LC_ALL");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("LC_ALL", value, 1);
  }
  ~ScopedLcAll() {
    if (had_) {
      setenv("LC_ALL", old_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

// The numeric locale chosen by the environment gives the separator; a
// setting that cannot be read gives the full stop.
TEST(DecimalSeparator, FromLocale) {
  {
    ScopedLcAll lc("C");
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
  }
  {
    ScopedLcAll lc("xx_NOWHERE.no-such-codeset");
    EXPECT_EQ(LocaleDecimalSeparator(), '.');
  }
  for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8"}) {
    locale_t probe = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
    if (probe == static_cast<locale_t>(0)) continue;
    freelocale(probe);
    ScopedLcAll lc(name);
    EXPECT_EQ(LocaleDecimalSeparator(), ',') << name;
  }
}

}  // namespace
}  // namespace calibration
