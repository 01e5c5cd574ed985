#include "platform/argv_compact.h"

void MPID_Argv_compact(int *argc, char **argv) {
  int kept = 0;
  for (int i = 0; i < *argc; ++i) {
    if (argv[i] != nullptr) argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  *argc = kept;
}
