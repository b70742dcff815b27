#include "app/options.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
  app::Options options;
  if (const auto status = app::ReadOptions(argc, argv, options)) return *status;
  return app::Run(argv[0], options);
}
