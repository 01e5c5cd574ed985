// Communicator names, kept for programs and for a debugger walking the communicator list.
#pragma once

struct MPIR_Communicator;

// Stores a copy of the name (null clears it) and names the hidden communicators after it:
// the name cut to 63 characters with "_collective" appended as far as 63 characters allow.
// Every naming changes the list's sequence. Returns 0, or MPIR_ERR_EXHAUSTED raised on the
// communicator when no copy can be made; the communicator is then left unnamed.
int MPIR_Comm_set_name_rec(MPIR_Communicator *comm, const char *name);
