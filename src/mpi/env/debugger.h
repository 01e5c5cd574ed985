// What a parallel debugger attached to the process reads of the library. Every name here is
// exported unmangled so that the debugger finds it; the library itself never reads any of it
// back, except the release word that a waiting rank polls.
#pragma once

#include "mpi.h"

constexpr int MPIR_DEBUG_ABORTING = 2;
constexpr int MPIR_DEBUG_ABORT_STRING_SIZE = 256;
constexpr int MPIR_DEBUG_LIST_WORDS = 9;

// One entry of rank 0's process table; the strings belong to the transport's process table.
struct MPIR_ProcDesc {
  char *host_name;
  char *executable_name;
  int pid;
};

extern "C" {
// Rank 0: one entry per process, indexed by world rank, from the start-up to MPI_Finalize;
// null elsewhere.
extern TARVO_VISIBLE MPIR_ProcDesc *MPIR_Debug_proc_table;
// Entries of the table, set once it is filled.
extern TARVO_VISIBLE int MPIR_Debug_proc_count;
// 0 at load, 1 once rank 0's process table is filled, 2 when the device aborts.
extern TARVO_VISIBLE int MPIR_Debug_phase;
// Set only by a debugger, to release the ranks that wait under "-tarvotv".
extern TARVO_VISIBLE volatile int MPIR_Debug_release;
// The list words that MPIR_Debugger_event resets: each slot points at its own word.
extern TARVO_VISIBLE int *MPIR_Debug_list_slots[MPIR_DEBUG_LIST_WORDS];
extern TARVO_VISIBLE int MPIR_Debug_list_words[MPIR_DEBUG_LIST_WORDS];
// Why the process aborted: "text Aborting program text2".
extern TARVO_VISIBLE char MPIR_Debug_abort_string[MPIR_DEBUG_ABORT_STRING_SIZE];

// Does nothing: rank 0 calls it once its process table is allocated, so that a debugger can
// stop there.
TARVO_VISIBLE void MPIR_Debugger_hook();
// Resets the list words; a debugger stops here to see that the state changed.
TARVO_VISIBLE void MPIR_Debugger_event();
}

// Rank 0 only: allocates the table, turns debugger support on, calls the hook and fills one
// entry per process from the transport's process table. Without memory the table stays null
// and the phase 0; the start-up goes on either way.
void MPIR_Debug_build_proc_table();
// Frees the table, if there is one.
void MPIR_Debug_free_proc_table();
