// The failure report's text, directly: each failure's class and message, the
// I/O error code (negative too) and the full-device message, the address as
// eight upper-case hexadecimal digits, and a module name cut to its bound.
// The failure path itself: its hooks run in the order added, before the
// report, and a hook's failed write becomes the report's I/O error.
#include "calibration/platform/failure_report.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" char __executable_start;  // start of this executable's image (GNU ld)

namespace calibration {
namespace {

std::string Report(Failure failure, int code, const char* module, unsigned long address) {
  char out[FAILURE_REPORT_MAX];
  return std::string(out, FormatFailureReport(out, failure, code, module, address));
}

TEST(FailureReportText, EachFailure) {
  struct Row {
    Failure failure;
    int code;
    const char* text;
  };
  const Row rows[] = {
      {Failure::InvalidInput, 0,
       "Exception EInOutError in module datumfit at 0000ABCD.\r\nInvalid numeric input.\r\n\r\n"},
      {Failure::Io, EPIPE, "Exception EInOutError in module datumfit at 0000ABCD.\r\nI/O error 32.\r\n\r\n"},
      {Failure::Io, 0, "Exception EInOutError in module datumfit at 0000ABCD.\r\nI/O error 0.\r\n\r\n"},
      {Failure::Io, -5, "Exception EInOutError in module datumfit at 0000ABCD.\r\nI/O error -5.\r\n\r\n"},
      {Failure::Io, ENOSPC, "Exception EInOutError in module datumfit at 0000ABCD.\r\nDisk full.\r\n\r\n"},
      {Failure::ZeroDivide, 0,
       "Exception EZeroDivide in module datumfit at 0000ABCD.\r\nFloating point division by zero.\r\n\r\n"},
      {Failure::InvalidOp, 0,
       "Exception EInvalidOp in module datumfit at 0000ABCD.\r\nInvalid floating point operation.\r\n\r\n"},
      {Failure::Overflow, 0,
       "Exception EOverflow in module datumfit at 0000ABCD.\r\nFloating point overflow.\r\n\r\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(Report(row.failure, row.code, "datumfit", 0xABCD), row.text);
}

// Eight digits: leading zeros kept, only the low 32 bits of a larger offset.
TEST(FailureReportText, AddressDigits) {
  EXPECT_EQ(Report(Failure::Overflow, 0, "m", 0).substr(0, 33), "Exception EOverflow in module m a");
  EXPECT_NE(Report(Failure::Overflow, 0, "m", 0).find(" at 00000000.\r\n"), std::string::npos);
  EXPECT_NE(Report(Failure::Overflow, 0, "m", 0xFEDCBA98).find(" at FEDCBA98.\r\n"), std::string::npos);
  EXPECT_NE(Report(Failure::Overflow, 0, "m", 0x123456789AUL).find(" at 3456789A.\r\n"), std::string::npos);
}

TEST(FailureReportText, LongModuleNameIsCut) {
  // A file name can be 255 bytes: shown whole; only beyond that is it cut.
  for (const std::size_t length : {std::size_t{121}, std::size_t{255}, std::size_t{300}}) {
    SCOPED_TRACE(length);
    const std::string module(length, 'n');
    const std::string report = Report(Failure::Io, 5, module.c_str(), 1);
    EXPECT_EQ(report, "Exception EInOutError in module " + std::string(std::min<std::size_t>(length, 255), 'n') +
                          " at 00000001.\r\nI/O error 5.\r\n\r\n");
  }
}

// A hook that writes its name to standard error and returns `error`.
class MarkingHook final : public ReportHook {
 public:
  MarkingHook(const char* name, int error) : name_(name), error_(error) {}
  int BeforeReport() override {
    std::size_t n = 0;
    while (name_[n] != '\0') ++n;
    if (::write(STDERR_FILENO, name_, n) < 0) std::_Exit(3);
    return error_;
  }

 private:
  const char* name_;
  int error_;
};

// Fails at offset 0x1234 of the image after adding hooks that return the
// given write errors.
[[noreturn]] void FailAfterHooks(Failure failure, int code, int firstError, int secondError) {
  static MarkingHook first("first|", firstError), second("second|", secondError);
  if (!AddReportHook(first) || !AddReportHook(second)) std::_Exit(3);
  const auto image = reinterpret_cast<std::uintptr_t>(&__executable_start);
  Fail(failure, code, reinterpret_cast<const void*>(image + 0x1234));
}

TEST(FailurePathDeathTest, HooksRunInOrderBeforeTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string head = "first|second|Exception ";
  const std::string at = " in module datumfit at 00001234.\r\n";
  struct Row {
    const char* name;
    Failure failure;
    int code, firstError, secondError;
    std::string report;
  };
  const Row rows[] = {
      {"no write failed", Failure::Overflow, 0, 0, 0,
       head + "EOverflow" + at + "Floating point overflow.\r\n\r\n"},
      // The hook's lines came before the fault: their failed write is reported.
      {"a hook's write failed", Failure::ZeroDivide, 0, EPIPE, 0,
       head + "EInOutError" + at + "I/O error 32.\r\n\r\n"},
      {"the first failed write counts", Failure::InvalidOp, 0, 0, ENOSPC,
       head + "EInOutError" + at + "Disk full.\r\n\r\n"},
      // An I/O failure keeps its own code.
      {"an I/O failure", Failure::Io, EFBIG, EPIPE, 0,
       head + "EInOutError" + at + "I/O error 27.\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EXIT(FailAfterHooks(row.failure, row.code, row.firstError, row.secondError),
                ::testing::ExitedWithCode(1), ::testing::Eq(row.report));
  }
}

}  // namespace
}  // namespace calibration
