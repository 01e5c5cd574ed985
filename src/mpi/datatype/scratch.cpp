/*
 * Turns a signed byte count into a request to the device's packed-block store, and hands blocks
 * back to it.
 */
#include "mpi/datatype/scratch.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "device/mpid.h"

void *MPIR_Type_scratch_take(MPI_Aint bytes) {
  // The second test matters where size_t is narrower than MPI_Aint.
  if (bytes < 0 || static_cast<std::uint64_t>(bytes) > SIZE_MAX) return nullptr;
  return MPID_Packed_take(std::max<std::size_t>(static_cast<std::size_t>(bytes), 1));
}

void MPIR_Type_scratch_give(void *block) { MPID_Packed_give(block); }
