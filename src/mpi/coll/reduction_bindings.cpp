// The bindings of the reductions: MPI_Reduce, MPI_Allreduce, MPI_Reduce_scatter and MPI_Scan.
// Each checks its arguments in its own order (see binding.h for the steps) and calls its slot
// of the communicator's table. The operation is left to the algorithms to check.
#include "mpi.h"
#include "mpi/coll/binding.h"
#include "mpi/core/handle_table.h"

namespace {

// Step 1, then the one datatype.
bool check_comm_and_type(MPIR_Binding &b, MPI_Comm comm, MPI_Datatype datatype,
                         MPIR_Datatype **type) {
  return b.check_comm(comm) && MPIR_Check_converted_type(b, MPIR_ToPointer(datatype), type);
}

// The two buffers must differ, at every rank, unless both are null.
void check_aliasing(MPIR_Binding &b, const void *sendbuf, const void *recvbuf) {
  if (sendbuf == recvbuf && sendbuf != nullptr)
    b.fail(b.message<MPI_ERR_BUFFER, MPIR_KIND_BUFFER_ALIASED>());
}

}  // namespace

extern "C" int MPI_Reduce(void *sendbuf, void *recvbuf, int count, MPI_Datatype datatype, MPI_Op op,
                          int root, MPI_Comm comm) {
  MPIR_Binding b("MPI_REDUCE", R"(src\coll\reduce)");
  MPIR_Datatype *type;
  if (!check_comm_and_type(b, comm, datatype, &type)) return b.code();
  check_aliasing(b, sendbuf, recvbuf);
  if (b.raise_pending()) return b.code();
  return b.finish(
      MPIR_Coll_dispatch(b, &MPIR_Coll_table::reduce, sendbuf, recvbuf, count, type, op, root));
}

extern "C" int MPI_Allreduce(void *sendbuf, void *recvbuf, int count, MPI_Datatype datatype,
                             MPI_Op op, MPI_Comm comm) {
  MPIR_Binding b("MPI_ALLREDUCE", R"(src\coll\allreduce)");
  MPIR_Datatype *type;
  if (!check_comm_and_type(b, comm, datatype, &type)) return b.code();
  b.check_count(count);
  check_aliasing(b, sendbuf, recvbuf);
  if (b.raise_pending()) return b.code();
  return b.finish(
      MPIR_Coll_dispatch(b, &MPIR_Coll_table::allreduce, sendbuf, recvbuf, count, type, op));
}

extern "C" int MPI_Reduce_scatter(void *sendbuf, void *recvbuf, int *recvcounts,
                                  MPI_Datatype datatype, MPI_Op op, MPI_Comm comm) {
  MPIR_Binding b("MPI_REDUCE_SCATTER", R"(src\coll\red_scat)");
  MPIR_Datatype *type;
  if (!check_comm_and_type(b, comm, datatype, &type)) return b.code();
  check_aliasing(b, sendbuf, recvbuf);
  if (b.raise_pending()) return b.code();
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::reduce_scatter, sendbuf, recvbuf,
                                     recvcounts, type, op));
}

// The aliasing check comes before the count check here, unlike MPI_Allreduce.
extern "C" int MPI_Scan(void *sendbuf, void *recvbuf, int count, MPI_Datatype datatype, MPI_Op op,
                        MPI_Comm comm) {
  MPIR_Binding b("MPI_SCAN", R"(src\coll\scan)");
  MPIR_Datatype *type;
  if (!check_comm_and_type(b, comm, datatype, &type)) return b.code();
  check_aliasing(b, sendbuf, recvbuf);
  b.check_count(count);
  if (b.raise_pending()) return b.code();
  if (count == 0) return MPI_SUCCESS;
  return b.finish(MPIR_Coll_dispatch(b, &MPIR_Coll_table::scan, sendbuf, recvbuf, count, type, op));
}
