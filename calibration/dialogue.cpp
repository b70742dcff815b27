/*
 * Fills the input from the console, runs the search on it and waits for a closing line. One
 * ConsoleInput serves both the prompts and that wait, since bytes it has buffered beyond a number
 * would be lost to a second reader. A failed read ends the process, so the search never starts on
 * partly read values.
 */
#include "calibration/dialogue.hpp"

#include <unistd.h>

#include <cstring>

#include "calibration/console/console_input.hpp"
#include "calibration/platform/failure_report.hpp"

namespace calibration {
namespace {

struct Prompt {
  const char* text;
  double CalibrationInput::*field;
};

// The table's order is the order in which the numbers are read, so moving a row changes the
// meaning of piped input.
constexpr Prompt PROMPTS[] = {
    {"Input degree latitude ", &CalibrationInput::latDegrees},
    {"Input min latitude ", &CalibrationInput::latMinutes},
    {"Input sec latitude ", &CalibrationInput::latSeconds},
    {"Input degree longitude ", &CalibrationInput::lonDegrees},
    {"Input min longitude ", &CalibrationInput::lonMinutes},
    {"Input sec longitude ", &CalibrationInput::lonSeconds},
    {"Input meridian zone ", &CalibrationInput::axialMeridian},
    {"Input meter height ", &CalibrationInput::height},
    {"Input control X ", &CalibrationInput::controlX},
    {"Input control Y ", &CalibrationInput::controlY},
};

// Kept out of line so that return address 0 lies in the caller, at the read that failed; inlined,
// it would be the caller's own return address.
__attribute__((noinline)) double ReadValue(ConsoleInput& in) {
  const ReadOutcome r = in.ReadNumber();
  switch (r.status) {
    case ReadOutcome::Status::Ok: return r.value;
    case ReadOutcome::Status::Invalid: Fail(Failure::InvalidInput, 0, __builtin_return_address(0));
    case ReadOutcome::Status::Overflow: Fail(Failure::Overflow, 0, __builtin_return_address(0));
    case ReadOutcome::Status::IoError: Fail(Failure::Io, r.error, __builtin_return_address(0));
  }
  return 0;
}

}  // namespace

int RunDialogue(LineSink& out, const SearchPlan& plan) {
  ConsoleInput in(STDIN_FILENO);
  CalibrationInput input{};
  for (const Prompt& prompt : PROMPTS) {
    out.Write(prompt.text, std::strlen(prompt.text));
    out.Flush();  // the prompt is visible before the program waits
    input.*prompt.field = ReadValue(in);
  }
  DerivePoint(input);
  plan.writer->EndPrompts(out);

  GridSearch(input, out, plan);
  // Pushes out the remaining results before the program blocks on input again.
  out.Flush();

  const int error = in.SkipLine();  // the closing wait for the Enter key
  if (error != 0) FailIo(error);
  return 0;
}

}  // namespace calibration
