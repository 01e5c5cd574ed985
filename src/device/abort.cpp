/*
 * Reports a fatal condition and ends the process. MPID_Abort prints the message, gives the same
 * wording to the debugger hook and calls the abort routine of each device in MPID_devset. For the
 * channel device that routine is MPID_CH_Abort, which hands the code to MPID_Transport_fatal.
 */
#include "device/abort.h"

#include <unistd.h>

#include <cstdio>

#include "device/device.h"
#include "device/hooks.h"
#include "device/transport_port.h"
#include "device/world.h"

void MPID_Abort(MPIR_Communicator *comm, int code, const char *text, const char *text2) {
  const char *shown = text != nullptr ? text : "";
  const char *shown2 = text2 != nullptr ? text2 : "!";
  std::fprintf(stderr, "[%d] %s Aborting program %s\n", MPID_MyWorldRank, shown, shown2);
  // _exit does not flush stdio, so both streams are emptied by hand before any path can reach it.
  std::fflush(stderr);
  std::fflush(stdout);
  char debugger_text[1024];
  std::snprintf(debugger_text, sizeof debugger_text, "%s Aborting program %s", shown, shown2);
  MPID_hooks.debugger_abort(debugger_text);
  if (MPID_devset != nullptr) {
    for (MPID_Device *dev = MPID_devset->dev_list; dev != nullptr; dev = dev->next)
      dev->abort(comm, code, text2);
  }
  // Reached when no device has ended the process. Only the low eight bits count: code 258 gives
  // status 2, while 256 gives 0 and is turned into 1.
  const int status = code & 0xff;
  _exit(status != 0 ? status : 1);
}

void MPID_CH_Abort(MPIR_Communicator *, int code, const char *text) {
  if (text != nullptr) {
    std::fprintf(stderr, "[%d] %s\n", MPID_MyWorldRank, text);
  } else {
    std::fprintf(stderr, "[%d] Aborting program!\n", MPID_MyWorldRank);
  }
  std::fflush(stderr);
  std::fflush(stdout);
  MPID_Transport_fatal("", code);
}
