// The device's debug and trace output and the switches that the device options set.
#pragma once

#include <cstdio>

// Switches, 0 at load.
extern int MPID_DebugFlag;      // "-tarvodebug", "-mpidbfile": lines at every step
extern int MPID_FlowDebugFlag;  // "-mpidbflow": the credit and window waits only
extern int MPID_MsgDebugFlag;   // "-tarvomsg": kept, shows nothing
extern int MPID_QueueDumpFlag;  // "-mpidb queue": the receive queues at the end
extern int MPID_PktSize;        // "-mpipktsize"; -1 at load. Stored only: the limits are fixed

// The debug stream: null at load, standard output once the device is up, or the file of
// "-mpidbfile". The trace stream: set only by "-mpitrace". Both stay open until the end.
extern FILE *MPID_DEBUG_FILE;
extern FILE *MPID_TRACE_FILE;

void MPID_SetPktSize(int size);
void MPID_SetDebugFlag(int on);
void MPID_SetMsgDebugFlag(int on);
int MPID_GetMsgDebugFlag();
void MPID_SetFlowDebugFlag(int on);
// The name "-" is standard output; a "%d" in the name is replaced by the world rank, so that
// every rank writes a file of its own. A file that cannot be opened leaves standard output.
void MPID_Set_debug_file(const char *name);
void MPID_Set_tracefile(const char *name);

// "[rank]text (file:line)" on the debug stream.
void MPID_Debug_line(const char *text, const char *file, int line);
// A formatted line on the debug stream, flushed; the caller has checked the switch.
void MPID_Debug_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Whether the credit and window waits speak.
inline bool MPID_Flow_debugging() { return MPID_DebugFlag || MPID_FlowDebugFlag; }

#define MPID_DEBUG(text)                                                  \
  do {                                                                    \
    if (MPID_DebugFlag) MPID_Debug_line((text), __FILE_NAME__, __LINE__); \
  } while (0)

// "[rank] event on partner at file:line" on the trace stream around a transport call.
void MPID_Trace_event(const char *event, int partner, const char *file, int line);
