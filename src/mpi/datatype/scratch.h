// Scratch blocks for the data of datatypes, as the reductions hold their values: the device's
// kept temporaries, since a fresh large heap block faults its pages in on first touch, which
// cost a 1 MiB reduce more than its messages and its combining.
#pragma once

#include "mpi.h"

// A block of at least `bytes` bytes (one for none); null for a negative size or without
// memory. Given back with MPIR_Type_scratch_give.
void *MPIR_Type_scratch_take(MPI_Aint bytes);
// Gives a block back; null is ignored.
void MPIR_Type_scratch_give(void *block);
