/*
 * Holds the debug switches and the two output streams, and writes the lines that go to them. Debug
 * text falls back to standard output while MPID_DEBUG_FILE is null, whereas trace events are
 * dropped while MPID_TRACE_FILE is null. Each line is flushed as soon as it is written, so it
 * survives an end through _exit.
 */
#include "device/debug.h"

#include <cstdarg>

#include "device/output_name.h"
#include "device/world.h"

int MPID_DebugFlag = 0;
int MPID_FlowDebugFlag = 0;
int MPID_MsgDebugFlag = 0;
int MPID_QueueDumpFlag = 0;
// Negative means unset: MPID_CH_InitMsgPass, given this value as short_len, then takes
// MPID_SHORT_LEN.
int MPID_PktSize = -1;
FILE *MPID_DEBUG_FILE = nullptr;
FILE *MPID_TRACE_FILE = nullptr;

void MPID_SetPktSize(int size) { MPID_PktSize = size; }
void MPID_SetDebugFlag(int on) { MPID_DebugFlag = on; }
void MPID_SetMsgDebugFlag(int on) { MPID_MsgDebugFlag = on; }
int MPID_GetMsgDebugFlag() { return MPID_MsgDebugFlag; }
void MPID_SetFlowDebugFlag(int on) { MPID_FlowDebugFlag = on; }

void MPID_Set_debug_file(const char *name) { MPID_DEBUG_FILE = MPID_Open_output(name); }
void MPID_Set_tracefile(const char *name) { MPID_TRACE_FILE = MPID_Open_output(name); }

namespace {
FILE *debug_stream() { return MPID_DEBUG_FILE != nullptr ? MPID_DEBUG_FILE : stdout; }
}  // namespace

void MPID_Debug_line(const char *text, const char *file, int line) {
  FILE *out = debug_stream();
  std::fprintf(out, "[%d]%s (%s:%d)\n", MPID_MyWorldRank, text, file, line);
  std::fflush(out);
}

// Adds neither the rank nor a newline, unlike MPID_Debug_line; the format has to bring both.
void MPID_Debug_printf(const char *format, ...) {
  FILE *out = debug_stream();
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}

void MPID_Trace_event(const char *event, int partner, const char *file, int line) {
  if (MPID_TRACE_FILE == nullptr) return;
  std::fprintf(MPID_TRACE_FILE, "[%d] %20s on %4d at %s:%d\n", MPID_MyWorldRank, event, partner,
               file, line);
  std::fflush(MPID_TRACE_FILE);
}
