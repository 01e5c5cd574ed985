// The bindings of the collectives that move data: MPI_Barrier, MPI_Bcast, the gathers,
// scatters, all-gathers and all-to-alls. Each checks its arguments in its own order (see
// binding.h for the steps) and calls its slot of the communicator's table.
#include "mpi.h"
#include "mpi/coll/binding.h"
#include "mpi/core/handle_table.h"

namespace {

// The bindings whose two datatypes are both converted first, then checked in order.
bool check_two_types(MPIR_Binding &b, MPI_Datatype sendtype, MPI_Datatype recvtype,
                     MPIR_Datatype **send, MPIR_Datatype **recv) {
  // The receive handle is converted even when the send type then fails its check. Two
  // MPIR_Check_type calls joined by a short circuit, as in MPI_Scatter, would never look at the
  // second handle in that case.
  void *converted_send = MPIR_ToPointer(sendtype);
  void *converted_recv = MPIR_ToPointer(recvtype);
  // A bad send type stops here before the receive type is judged, so the send type's failure is
  // the one reported. On false the caller must use neither *send nor *recv.
  return MPIR_Check_converted_type(b, converted_send, send) &&
         MPIR_Check_converted_type(b, converted_recv, recv);
}

using ExchangeSlot = decltype(MPIR_Coll_table::allgather) MPIR_Coll_table::*;

// MPI_Allgather and MPI_Alltoall check alike: both types, then both counts.
int exchange(MPIR_Binding &b, ExchangeSlot slot, void *sendbuf, int sendcount,
             MPI_Datatype sendtype, void *recvbuf, int recvcount, MPI_Datatype recvtype,
             MPI_Comm comm) {
  MPIR_Datatype *send, *recv;
  // The communicator comes first: when it is refused, neither handle is looked at. The two
  // pointers start unset and are read only once both checks have passed.
  if (!b.check_comm(comm) || !check_two_types(b, sendtype, recvtype, &send, &recv)) return b.code();
  // Neither count check returns by itself. A failure is left pending and raise_pending is the one
  // exit for both, so it has to come after the last check and before the dispatch.
  b.check_count(sendcount);
  b.check_count(recvcount);
  if (b.raise_pending()) return b.code();
  // The slot is a member pointer with the type of the allgather entry, so only entries with that
  // same signature can be passed in. The communicator's own table decides which algorithm it
  // names.
  return b.finish(MPIR_Coll_dispatch(b, slot, sendbuf, sendcount, send, recvbuf, recvcount, recv));
}

}  // namespace

extern "C" int MPI_Barrier(MPI_Comm comm) {
  MPIR_Binding b("MPI_BARRIER", R"(src\coll\barrier)");
  // The communicator is the only argument, so no failure can be pending and the dispatch follows
  // at once.
  if (!b.check_comm(comm)) return b.code();
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::barrier));
}

extern "C" int MPI_Bcast(void *buffer, int count, MPI_Datatype datatype, int root, MPI_Comm comm) {
  MPIR_Binding b("MPI_BCAST", R"(src\coll\bcast)");
  MPIR_Datatype *type;
  if (!b.check_comm(comm) || !MPIR_Check_type(b, datatype, &type)) return b.code();
  // Valid roots run from 0 to np - 1: with np 4, root 3 passes and root 4 fails. The failure is
  // only noted here, and the count is still checked before raise_pending ends the call.
  if (root < 0 || root >= b.comm()->np)
    b.fail(b.message<MPI_ERR_ROOT, MPIR_KIND_ROOT_INVALID>(root));
  b.check_count(count);
  if (b.raise_pending()) return b.code();
  // An empty broadcast ends without reaching the algorithm, so no process may count on it to
  // synchronize. The test stands after raise_pending so that a bad root or datatype is still
  // reported when count is 0.
  if (count == 0) return MPI_SUCCESS;
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::bcast, buffer, count, type, root));
}

extern "C" int MPI_Gather(void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf,
                          int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  MPIR_Binding b("MPI_GATHER", R"(src\coll\gather)");
  MPIR_Datatype *send, *recv;
  if (!b.check_comm(comm) || !check_two_types(b, sendtype, recvtype, &send, &recv)) return b.code();
  // Only the send count is tested, as every process supplies one. The receive count has a meaning
  // at the root alone, so testing it here would refuse calls on other processes that may leave it
  // arbitrary.
  b.check_count(sendcount);
  if (b.raise_pending()) return b.code();
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::gather, sendbuf, sendcount, send, recvbuf,
                                     recvcount, recv, root));
}

// The receive type matters at the root only: elsewhere it is neither converted nor checked,
// and the algorithm gets null for it.
extern "C" int MPI_Gatherv(void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf,
                           int *recvcounts, int *displs, MPI_Datatype recvtype, int root,
                           MPI_Comm comm) {
  MPIR_Binding b("MPI_GATHERV", R"(src\coll\gatherv)");
  if (!b.check_comm(comm)) return b.code();
  // The send handle is converted before the receive type is looked at but judged only after it, so
  // at the root a bad receive type is reported ahead of a bad send type.
  void *converted_send = MPIR_ToPointer(sendtype);
  MPIR_Datatype *send, *recv = nullptr;
  // With root 2, rank 2 checks recvtype and returns if it is bad, while rank 0 skips the check and
  // keeps recv null. An algorithm in this slot must therefore not read the receive type away from
  // the root.
  if (b.comm()->local_rank == root && !MPIR_Check_type(b, recvtype, &recv)) return b.code();
  b.check_count(sendcount);
  // A bad send type is raised in place of a pending count failure.
  if (!MPIR_Check_converted_type(b, converted_send, &send) || b.raise_pending()) return b.code();
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::gatherv, sendbuf, sendcount, send,
                                     recvbuf, recvcounts, displs, recv, root));
}

extern "C" int MPI_Scatter(void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf,
                           int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm) {
  MPIR_Binding b("MPI_SCATTER", R"(src\coll\scatter)");
  MPIR_Datatype *send, *recv;
  // Each type is checked in full before the next one is touched, so a bad send type hides a bad
  // receive type.
  if (!b.check_comm(comm) || !MPIR_Check_type(b, sendtype, &send) ||
      !MPIR_Check_type(b, recvtype, &recv))
    return b.code();
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::scatter, sendbuf, sendcount, send,
                                     recvbuf, recvcount, recv, root));
}

// The send type matters at the root only, as the receive type of MPI_Gatherv.
extern "C" int MPI_Scatterv(void *sendbuf, int *sendcounts, int *displs, MPI_Datatype sendtype,
                            void *recvbuf, int recvcount, MPI_Datatype recvtype, int root,
                            MPI_Comm comm) {
  MPIR_Binding b("MPI_SCATTERV", R"(src\coll\scatterv)");
  if (!b.check_comm(comm)) return b.code();
  // Only send needs a starting value: its check is skipped away from the root, whereas recv is
  // either set by its check or the call returns.
  MPIR_Datatype *send = nullptr, *recv;
  // At the root the send type is judged first, then the receive type. Elsewhere the left side is
  // false without calling the check, and the receive type alone decides.
  if ((b.comm()->local_rank == root && !MPIR_Check_type(b, sendtype, &send)) ||
      !MPIR_Check_type(b, recvtype, &recv))
    return b.code();
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::scatterv, sendbuf, sendcounts, displs,
                                     send, recvbuf, recvcount, recv, root));
}

extern "C" int MPI_Allgather(void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf,
                             int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  MPIR_Binding b("MPI_ALLGATHER", R"(src\coll\allgather)");
  // The binding is built here and not in exchange so that it carries this routine's own name; the
  // checks and the dispatch are shared.
  return exchange(b, &MPIR_Coll_table::allgather, sendbuf, sendcount, sendtype, recvbuf, recvcount,
                  recvtype, comm);
}

extern "C" int MPI_Allgatherv(void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf,
                              int *recvcounts, int *displs, MPI_Datatype recvtype, MPI_Comm comm) {
  MPIR_Binding b("MPI_ALLGATHERV", R"(src\coll\allgatherv)");
  MPIR_Datatype *send, *recv;
  if (!b.check_comm(comm) || !check_two_types(b, sendtype, recvtype, &send, &recv)) return b.code();
  // The receive counts are an array here, so a single count is left to check. That and the extra
  // displacements are why this call does not go through exchange.
  b.check_count(sendcount);
  if (b.raise_pending()) return b.code();
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::allgatherv, sendbuf, sendcount, send,
                                     recvbuf, recvcounts, displs, recv));
}

extern "C" int MPI_Alltoall(void *sendbuf, int sendcount, MPI_Datatype sendtype, void *recvbuf,
                            int recvcount, MPI_Datatype recvtype, MPI_Comm comm) {
  MPIR_Binding b("MPI_ALLTOALL", R"(src\coll\alltoall)");
  // This works through exchange only because the alltoall slot has the same signature as the
  // allgather one; changing either signature alone stops this from compiling.
  return exchange(b, &MPIR_Coll_table::alltoall, sendbuf, sendcount, sendtype, recvbuf, recvcount,
                  recvtype, comm);
}

// The two datatype handles must be the same handle: equal types under two handles are refused.
extern "C" int MPI_Alltoallv(void *sendbuf, int *sendcounts, int *sdispls, MPI_Datatype sendtype,
                             void *recvbuf, int *recvcounts, int *rdispls, MPI_Datatype recvtype,
                             MPI_Comm comm) {
  MPIR_Binding b("MPI_ALLTOALLV", R"(src\coll\alltoallv)");
  MPIR_Datatype *send, *recv;
  if (!b.check_comm(comm) || !MPIR_Check_type(b, sendtype, &send) ||
      !MPIR_Check_type(b, recvtype, &recv))
    return b.code();
  // Both handles have passed their checks by now, so an invalid one is reported as such and not as
  // a mismatch. The handles are compared, not the records, and the error is raised at once with
  // nothing pending.
  if (recvtype != sendtype) return b.raise(MPI_ERR_TYPE);
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::alltoallv, sendbuf, sendcounts, sdispls,
                                     send, recvbuf, recvcounts, rdispls, recv));
}
