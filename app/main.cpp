#include <cerrno>
#include <new>

#include "app/options.hpp"
#include "app/run.hpp"
#include "calibration/platform/failure_report.hpp"

int main(int argc, char** argv) {
  app::Options options;
  if (const auto status = app::ReadOptions(argc, argv, options)) return *status;
  try {
    return app::Run(argv[0], options);
  } catch (const std::bad_alloc&) {
    // Every path that can go on with less memory does so; what cannot ends
    // as a failed write would, with the lines written so far.
    calibration::FailIo(ENOMEM);
  }
}
