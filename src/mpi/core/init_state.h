// The init state of the library, read by every routine whose permanent objects refuse to be
// freed while the library runs.
#pragma once

constexpr int MPIR_INIT_NOT_YET = 0;    // before MPI_Init has finished
constexpr int MPIR_INIT_RUNNING = 1;    // between MPI_Init and MPI_Finalize
constexpr int MPIR_INIT_FINALIZED = 2;  // from the start of MPI_Finalize on

extern int MPIR_Has_been_initialized;
