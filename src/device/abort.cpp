#include "device/abort.h"

#include <unistd.h>

#include <cstdio>

#include "device/world.h"

void MPID_Abort(MPIR_Communicator * /*comm*/, int code, const char *text, const char *text2) {
  std::fprintf(stderr, "[%d] %s Aborting program %s\n", MPID_MyWorldRank,
               text != nullptr ? text : "", text2 != nullptr ? text2 : "!");
  std::fflush(stderr);
  std::fflush(stdout);
  // The system keeps only the low byte of an exit status; an abort never reads as success.
  const int status = code & 0xff;
  _exit(status != 0 ? status : 1);
}
