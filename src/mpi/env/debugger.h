// What an attached debugger reads of the library. The start-up owns these; the device's abort
// sets the phase and the reason.
#pragma once

constexpr int MPIR_DEBUG_ABORTING = 2;
constexpr int MPIR_DEBUG_ABORT_STRING_SIZE = 256;

// 0 at load, 1 once rank 0's process table is filled, 2 when the device aborts.
extern int MPIR_Debug_phase;
// Why the process aborted, for the debugger: "text Aborting program text2".
extern char MPIR_Debug_abort_string[MPIR_DEBUG_ABORT_STRING_SIZE];
// Non-zero while a debugger may look: on rank 0 once its process table exists, on every rank
// given -tarvotv or -tarvoksq. The point-to-point layer keeps its send list only then.
extern int MPIR_Debug_support;

// Tells a debugger that the state changed.
void MPIR_Debugger_event();
