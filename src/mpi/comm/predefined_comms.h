// MPI_COMM_WORLD and MPI_COMM_SELF, as the start-up builds them.
#pragma once

// Build the record at its fixed handle (91, 92) over the device's world size and rank, with
// its own group, contexts 0 (WORLD) or 2 (SELF) and their hidden communicators on the next
// id, MPI_ERRORS_ARE_FATAL, an empty attribute tree and its name, permanent; then store it in
// MPIR_COMM_WORLD or MPIR_COMM_SELF. The error handlers and MPI_GROUP_EMPTY must exist, and
// the attribute pools. Neither puts its record on the communicator list: the start-up adds
// WORLD after the predefined attributes and SELF right after building it. Return 0, or the
// code raised (MPIR_ERR_EXHAUSTED with "MPI_INIT" without memory) after releasing what was made.
int MPIR_Comm_build_world();
int MPIR_Comm_build_self();
