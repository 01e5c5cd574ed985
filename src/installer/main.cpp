// tarvois, the installer service "TARVO Installer".
#include "installer/command_line.h"

int main(int argc, char **argv) {
  ParseCommandLine(argc, argv);
  RunServiceDispatcher();
  return 0;
}
