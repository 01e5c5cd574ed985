// Ending the process when the library cannot go on.
#pragma once

struct MPIR_Communicator;

// Prints "[rank] text Aborting program text2" on standard error, records the reason for a
// debugger and ends the process through the device (exit code 1). Without a device (before
// MPID_Init, after MPID_End) the process ends with the code's low byte as its exit status,
// 1 when that is 0: an abort never reads as success.
[[noreturn]] void MPID_Abort(MPIR_Communicator *comm, int code, const char *text,
                             const char *text2);

// The channel device's abort: "[rank] text" (or "[rank] Aborting program!") on standard
// error, then the transport's fatal exit with the code.
void MPID_CH_Abort(MPIR_Communicator *comm, int code, const char *text);
