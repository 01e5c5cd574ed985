// Ending the process when the library cannot go on.
#pragma once

struct MPIR_Communicator;

// Prints "[rank] text Aborting program text2" on standard error and ends the process with a
// non-zero exit status taken from the code.
[[noreturn]] void MPID_Abort(MPIR_Communicator *comm, int code, const char *text,
                             const char *text2);
