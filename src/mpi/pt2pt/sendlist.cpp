#include "mpi/pt2pt/sendlist.h"

#include "mpi.h"
#include "mpi/core/block_pool.h"
#include "mpi/core/error_codes.h"

MPID_SBHeader *MPIR_Sendlist_pool = nullptr;
MPIR_SendlistEntry *MPIR_Sendlist_head = nullptr;
MPIR_SendlistEntry **MPIR_Sendlist_tail = &MPIR_Sendlist_head;

namespace {
constexpr int kPoolChunk = 100;
}  // namespace

int MPIR_Sendlist_init() {
  MPIR_Sendlist_head = nullptr;
  MPIR_Sendlist_tail = &MPIR_Sendlist_head;
  MPIR_Sendlist_pool = MPID_SBinit(sizeof(MPIR_SendlistEntry), kPoolChunk, kPoolChunk);
  return MPIR_Sendlist_pool != nullptr ? MPI_SUCCESS : MPIR_ERR_EXHAUSTED;
}

void MPIR_Sendlist_finalize() {
  if (MPIR_Sendlist_pool != nullptr) MPID_SBdestroy(MPIR_Sendlist_pool);
  MPIR_Sendlist_pool = nullptr;
  MPIR_Sendlist_head = nullptr;
  MPIR_Sendlist_tail = &MPIR_Sendlist_head;
}
