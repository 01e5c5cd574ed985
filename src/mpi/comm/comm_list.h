// The list of every communicator, kept for a debugger attached to the process: it walks the
// list from head through list_next and watches sequence for changes. The library never reads
// either back.
#pragma once

#include "mpi.h"

struct MPIR_Communicator;

struct MPIR_Comm_list_t {
  int sequence;             // +1 on every change of the list and every naming
  MPIR_Communicator *head;  // the most recently added communicator
};

extern "C" TARVO_VISIBLE MPIR_Comm_list_t MPIR_Comm_list;

// Pushes the record at the head.
void MPIR_Comm_list_add(MPIR_Communicator *comm);
// Unlinks the record if it is on the list; the sequence changes either way.
void MPIR_Comm_list_remove(MPIR_Communicator *comm);
