/*
 * Keeps communicators in a singly linked list threaded through their own list_next, newest first,
 * and counts up after each change.
 */
#include "mpi/comm/comm_list.h"

#include "mpi/comm/communicator.h"

MPIR_Comm_list_t MPIR_Comm_list = {0, nullptr};

void MPIR_Comm_list_add(MPIR_Communicator *comm) {
  comm->list_next = MPIR_Comm_list.head;
  MPIR_Comm_list.head = comm;
  ++MPIR_Comm_list.sequence;
}

void MPIR_Comm_list_remove(MPIR_Communicator *comm) {
  // Walking the links rather than the records lets the head be unlinked like any other entry.
  for (MPIR_Communicator **link = &MPIR_Comm_list.head; *link != nullptr;
       link = &(*link)->list_next) {
    if (*link == comm) {
      *link = comm->list_next;
      comm->list_next = nullptr;
      break;
    }
  }
  ++MPIR_Comm_list.sequence;
}
