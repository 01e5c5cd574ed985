// install: the setup wizard, shown on the terminal.
#include <cstdio>

#include "wizard/install_sheet.h"
#include "wizard/terminal_front_end.h"

int main() {
  if (!TerminalFrontEnd::HasTerminal()) {
    std::fprintf(stderr, "install: the setup wizard needs a terminal\n");
    return 1;
  }
  CInstallSheet sheet;
  TerminalFrontEnd terminal;
  if (!terminal.Run(sheet)) {
    std::fprintf(stderr, "install: the terminal cannot be used\n");
    return 1;
  }
  return 0;
}
