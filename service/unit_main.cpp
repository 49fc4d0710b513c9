// Prints the unit that a package ships: the unit tidewatch -install writes, for the
// program and the three folders the service writes given as arguments. Run at build
// time, so that the package's unit and -install's come from the same code.
#include <cstdio>

#include "service/service_install.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: tidewatch_unit <program> <persistent data folder> <log folder> <metrics folder>\n", stderr);
    return 2;
  }
  const std::string text = PackagedUnitText(argv[1], argv[2], argv[3], argv[4]);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
