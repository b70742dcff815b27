// -h is --help: the same text and exit status; the usage text names it in
// --help's entry; any other single-dash argument is refused as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/help_text.hpp"
#include "app/options.hpp"

namespace app {
namespace {

TEST(ShortHelp, IsTheHelpOption) {
  const Decoded help = DecodeOptions({"-h"});
  ASSERT_TRUE(help.exitStatus);
  EXPECT_EQ(*help.exitStatus, 0);
  EXPECT_EQ(help.out, UsageText());
  EXPECT_EQ(help.err, "");
  // After other options too, as --help is.
  const Decoded late = DecodeOptions({"--best", "-h"});
  ASSERT_TRUE(late.exitStatus);
  EXPECT_EQ(*late.exitStatus, 0);
  EXPECT_EQ(late.out, UsageText());
}

TEST(ShortHelp, IsNamedInTheHelpEntry) {
  EXPECT_NE(UsageText().find("show this text and exit (also -h)\n"), std::string::npos) << UsageText();
}

TEST(ShortHelp, OtherSingleDashArgumentsAreRefused) {
  for (const std::string_view argument : {"-x", "-help", "-h=1", "-"}) {
    const Decoded d = DecodeOptions({argument});
    ASSERT_TRUE(d.exitStatus) << argument;
    EXPECT_EQ(*d.exitStatus, 2) << argument;
    EXPECT_TRUE(d.err.starts_with("datumfit: ")) << d.err;
  }
}

}  // namespace
}  // namespace app
