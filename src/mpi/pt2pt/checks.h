// The argument checks of the point-to-point bindings, in the one order they share: the
// communicator, the datatype, then count, tag and rank. The first two fail at once; the last
// three all run and the last one failing wins. Which of them a binding runs is its own.
#pragma once

#include "mpi.h"

struct MPIR_Communicator;
struct MPIR_Datatype;

// The largest tag, as MPI_TAG_UB publishes it.
constexpr int MPIR_TAG_UB = 0x3fffffff;

struct MPIR_Checks {
  bool datatype;  // check the datatype handle
  bool count;     // check count >= 0
  bool receive;   // tag and rank as a receive's or probe's (wildcards allowed), else a send's
};

constexpr MPIR_Checks MPIR_SEND_CHECKS{true, true, false};
constexpr MPIR_Checks MPIR_RECV_CHECKS{true, true, true};
constexpr MPIR_Checks MPIR_PROBE_CHECKS{false, false, true};
// MPI_Bsend checks its count, tag and rank itself and leaves the datatype to MPI_Ibsend.
constexpr MPIR_Checks MPIR_BSEND_CHECKS{false, true, false};

// The records the checks found. `comm` is set once the communicator has passed: a failure
// with it still null is raised on MPI_COMM_WORLD, any later one on the communicator.
struct MPIR_Msg_args {
  MPIR_Communicator *comm = nullptr;
  MPIR_Datatype *datatype = nullptr;
};

// The communicator check alone: 0, or the code to raise on MPI_COMM_WORLD.
int MPIR_Check_comm(MPI_Comm comm, const char *routine, MPIR_Msg_args *args);

// The communicator check, then the checks asked for; 0, or the code to raise on args->comm.
// `rank` is the destination of a send or the source of a receive or probe.
int MPIR_Check_args(const char *routine, const MPIR_Checks &checks, MPI_Comm comm,
                    MPI_Datatype datatype, int count, int tag, int rank, MPIR_Msg_args *args);
