/*
 * Keeps a singly linked list whose tail is the address of the link to fill next, so appending
 * needs neither a walk nor a special case for the empty list. Entries are blocks of one pool, and
 * a null pool turns adding into a no-op. Removal searches from the head and gives the block back.
 */
#include "mpi/pt2pt/sendlist.h"

#include <cstdint>

#include "device/mpid.h"
#include "mpi/core/error_codes.h"
#include "mpi/datatype/datatype.h"

int MPIR_Debug_support = 0;
MPID_SBHeader *MPIR_Sendlist_pool = nullptr;
MPIR_SendlistEntry *MPIR_Sendlist_head = nullptr;
MPIR_SendlistEntry **MPIR_Sendlist_tail = &MPIR_Sendlist_head;

namespace {
constexpr int kPoolChunk = 100;

// Frees nothing: the entries' memory belongs to the pool.
void empty_list() {
  MPIR_Sendlist_head = nullptr;
  MPIR_Sendlist_tail = &MPIR_Sendlist_head;
}

// The bytes a debugger can show: those of a contiguous message, when they fit an int.
int listed_length(int count, const MPIR_Datatype *datatype) {
  if (!datatype->is_contig) return 0;
  // Widened before multiplying: 600000000 elements of 4 bytes make 2400000000, past INT32_MAX, and
  // are listed as 0.
  const int64_t bytes = int64_t{count} * datatype->size;
  return bytes >= 0 && bytes <= INT32_MAX ? static_cast<int>(bytes) : 0;
}
}  // namespace

int MPIR_Sendlist_init() {
  empty_list();
  MPIR_Sendlist_pool = MPID_SBinit(sizeof(MPIR_SendlistEntry), kPoolChunk, kPoolChunk);
  return MPIR_Sendlist_pool != nullptr ? MPI_SUCCESS : MPIR_ERR_EXHAUSTED;
}

void MPIR_Sendlist_finalize() {
  if (MPIR_Sendlist_pool != nullptr) MPID_SBdestroy(MPIR_Sendlist_pool);
  MPIR_Sendlist_pool = nullptr;
  empty_list();
}

void MPIR_Sendlist_add(MPIR_Request *request, void *buf, int count, const MPIR_Datatype *datatype,
                       int dest, int tag, MPIR_Communicator *comm) {
  if (MPIR_Sendlist_pool == nullptr) return;
  auto *entry = static_cast<MPIR_SendlistEntry *>(MPID_SBalloc(MPIR_Sendlist_pool));
  if (entry == nullptr) return;
  *entry = {request, comm, dest, tag, buf, listed_length(count, datatype), nullptr};
  *MPIR_Sendlist_tail = entry;
  MPIR_Sendlist_tail = &entry->next;
}

void MPIR_Sendlist_remove(const MPIR_Request *request) {
  for (MPIR_SendlistEntry **link = &MPIR_Sendlist_head; *link != nullptr; link = &(*link)->next) {
    MPIR_SendlistEntry *entry = *link;
    if (entry->request != request) continue;
    *link = entry->next;
    // The tail pointed into the block about to be freed, so it moves back to the link that led
    // here, which is &MPIR_Sendlist_head if this was the sole entry.
    if (entry->next == nullptr) MPIR_Sendlist_tail = link;
    MPID_SBfree(MPIR_Sendlist_pool, entry);
    return;
  }
}
