/* load_build LIBRARY: a program linked with one build that loads the library named at run
 * time, as a tool loaded into a running program would; it says so if the load returns. */
#include <dlfcn.h>
#include <stdio.h>

#include "mpi.h"

int main(int argc, char **argv) {
  int initialized = -1;
  if (argc != 2) return 2;
  MPI_Initialized(&initialized);
  if (!dlopen(argv[1], RTLD_NOW)) {
    printf("not loaded: %s\n", dlerror());
    return 3;
  }
  printf("loaded %s\n", argv[1]);
  return 0;
}
