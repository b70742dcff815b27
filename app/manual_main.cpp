// datumfit_manual TEMPLATE OUTPUT: writes the manual page, its synopsis,
// option entries and exit statuses filled in from the option table (the
// build's target `manual` runs it on doc/datumfit.1.in and datumfit.1).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/help_text.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: datumfit_manual TEMPLATE OUTPUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string pageTemplate{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "datumfit_manual: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string page = app::ManualPage(pageTemplate);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "datumfit_manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
