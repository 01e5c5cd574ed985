// The argument checks of the point-to-point bindings, over those of mpi/core/binding.h, in the
// one order they share: the communicator, the datatype, then count, tag and rank. The first
// two fail at once; the last three all run and the last one failing wins. Which of them a
// binding runs is its check set.
#pragma once

#include "mpi.h"
#include "mpi/core/binding.h"

struct MPIR_Datatype;

// The largest tag, as MPI_TAG_UB publishes it.
constexpr int MPIR_TAG_UB = 0x3fffffff;

// Tag and rank as a send's (MPI_PROC_NULL allowed) or as a receive's or probe's (wildcards
// allowed too).
enum class MPIR_Envelope { unchecked, send, receive };

struct MPIR_Msg_checks {
  bool datatype = false;  // the datatype handle
  bool count = false;     // count >= 0
  MPIR_Envelope envelope = MPIR_Envelope::unchecked;
};

constexpr MPIR_Msg_checks MPIR_SEND_CHECKS{
    .datatype = true, .count = true, .envelope = MPIR_Envelope::send};
constexpr MPIR_Msg_checks MPIR_RECV_CHECKS{
    .datatype = true, .count = true, .envelope = MPIR_Envelope::receive};
constexpr MPIR_Msg_checks MPIR_PROBE_CHECKS{.envelope = MPIR_Envelope::receive};
// MPI_Bsend checks its count, tag and rank itself and leaves the datatype to MPI_Ibsend.
constexpr MPIR_Msg_checks MPIR_BSEND_CHECKS{.count = true, .envelope = MPIR_Envelope::send};
// The communicator alone: MPI_Ssend leaves everything else to MPI_Issend.
constexpr MPIR_Msg_checks MPIR_COMM_CHECKS{};

// The communicator check, then the checks asked for; false when one failed and was raised.
// *type is set when the datatype is checked. `rank` is the destination of a send or the
// source of a receive or probe.
bool MPIR_Check_message(MPIR_Binding &b, const MPIR_Msg_checks &checks, MPI_Comm comm,
                        MPI_Datatype datatype, int count, int tag, int rank, MPIR_Datatype **type,
                        int line = __builtin_LINE());
