#include "mpi/env/debugger.h"

int MPIR_Debug_phase = 0;
char MPIR_Debug_abort_string[MPIR_DEBUG_ABORT_STRING_SIZE];
int MPIR_Debug_support = 0;

// A debugger stops here; the list words it resets come with the start-up's debugger table.
void MPIR_Debugger_event() {}
