// All-reduce and reduce-scatter, built on the public bindings over the same communicator: a
// reduce to rank 0, then a broadcast or a scatter from there. The outer binding has set the
// communicator's use-return flag, so the nested ones only return their codes. An operation
// that did not support the datatype (MPIR_ERR_OP_NOT_DEFINED) does not stop the second step.
#include <climits>
#include <memory>
#include <new>

#include "mpi/coll/intra.h"
#include "mpi/coll/reduce_buffer.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

bool reduced(int code) { return code == MPI_SUCCESS || code == MPIR_ERR_OP_NOT_DEFINED; }

}  // namespace

int MPIR_Intra_allreduce(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype,
                         MPI_Op op, MPIR_Communicator *comm) {
  const int result = MPI_Reduce(sendbuf, recvbuf, count, datatype->self, op, 0, comm->handle);
  if (!reduced(result)) return result;
  if (const int code = MPI_Bcast(recvbuf, count, datatype->self, 0, comm->handle)) return code;
  return result;
}

int MPIR_Intra_reduce_scatter(void *sendbuf, void *recvbuf, int *recvcounts,
                              MPIR_Datatype *datatype, MPI_Op op, MPIR_Communicator *comm) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";
  constexpr char kRoutine[] = "MPI_REDUCE_SCATTER";
  const int size = MPIR_Coll_size(comm);
  std::unique_ptr<int[]> displs(new (std::nothrow) int[size]);
  if (displs == nullptr) return MPIR_RAISE_CODE(comm, MPIR_ERR_EXHAUSTED, kRoutine);
  // The total becomes a count and its partial sums displacements: both must fit an int.
  long long total = 0;
  for (int i = 0; i < size; ++i) {
    if (recvcounts[i] < 0)
      return MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_IN_ARRAY>(kRoutine, i, recvcounts[i]);
    displs[i] = static_cast<int>(total);
    total += recvcounts[i];
    if (total > INT_MAX) return MPIR_ERR_COUNT_INVALID;
  }
  if (total == 0) return MPI_SUCCESS;

  const int elements = static_cast<int>(total);
  MPIR_Coll_temp reduced_vector(datatype, elements);
  if (!reduced_vector.ok()) return MPIR_RAISE_CODE(comm, MPIR_ERR_EXHAUSTED, kRoutine);
  int result =
      MPI_Reduce(sendbuf, reduced_vector.buffer(), elements, datatype->self, op, 0, comm->handle);
  if (reduced(result)) {
    if (const int code =
            MPI_Scatterv(reduced_vector.buffer(), recvcounts, displs.get(), datatype->self, recvbuf,
                         recvcounts[MPIR_Coll_rank(comm)], datatype->self, 0, comm->handle))
      result = code;
  }
  return result;
}
