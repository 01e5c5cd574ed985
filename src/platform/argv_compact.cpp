/*
 * Compacts in place, writing never ahead of reading; argv needs *argc + 1 slots.
 */
#include "platform/argv_compact.h"

void tarvo::platform::CompactArgv(int *argc, char **argv) {
  int kept = 0;
  for (int i = 0; i < *argc; ++i) {
    if (argv[i] != nullptr) argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  *argc = kept;
}
