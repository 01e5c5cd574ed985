// Scan: the inclusive prefix in rank order, lower ranks on the left; the operation's commute
// flag is not consulted. Partial results climb a binomial pattern and the finished prefixes
// come down again, about 2 log2 size steps, every one a blocking send or receive.
#include <optional>

#include "mpi/coll/intra.h"
#include "mpi/coll/op.h"
#include "mpi/coll/reduce_buffer.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_scan)";
constexpr char kRoutine[] = "MPI_SCAN";

}  // namespace

int MPIR_Intra_scan(void *sendbuf, void *recvbuf, int count, MPIR_Datatype *datatype, MPI_Op op,
                    MPIR_Communicator *comm) {
  if (count == 0) return MPI_SUCCESS;
  MPIR_Communicator *hidden = comm->coll_comm;
  const MPIR_Op_record *record = MPIR_Op_of(op);
  if (record == nullptr) return MPIR_RAISE_CODE(hidden, MPI_ERR_OP, kRoutine);
  MPIR_Op_error = 0;

  const int size = MPIR_Coll_size(comm);
  const int rank = MPIR_Coll_rank(comm);
  // Rank 0 never receives.
  std::optional<MPIR_Coll_temp> tmp;
  if (rank > 0) {
    tmp.emplace(datatype, count);
    if (!tmp->ok()) return MPIR_RAISE_CODE(hidden, MPIR_ERR_EXHAUSTED, "Out of space in MPI_SCAN");
  }
  MPI_Datatype handle = datatype->self;
  const MPI_Comm h = hidden->handle;
  MPI_Status status;
  const auto send = [&](int to) { return MPI_Send(recvbuf, count, handle, to, MPIR_SCAN_TAG, h); };
  // Receives a lower partial result and puts it on the left of this one.
  const auto receive_and_combine = [&](int from) {
    if (const int code = MPI_Recv(tmp->buffer(), count, handle, from, MPIR_SCAN_TAG, h, &status))
      return code;
    int len = count;
    record->function(tmp->buffer(), recvbuf, &len, &handle);
    return MPI_SUCCESS;
  };

  const int result = MPI_Sendrecv(sendbuf, count, handle, rank, MPIR_SCAN_TAG, recvbuf, count,
                                  handle, rank, MPIR_SCAN_TAG, h, &status);
  int mask = 1;
  for (int x = rank; x & 1; x >>= 1, mask <<= 1)
    if (const int code = receive_and_combine(rank - mask)) return code;
  if (rank + mask < size)
    if (const int code = send(rank + mask)) return code;
  if (rank - mask >= 0)
    if (const int code = receive_and_combine(rank - mask)) return code;
  do mask >>= 1;
  while (rank + mask >= size);
  for (; mask > 0; mask >>= 1)
    if (const int code = send(rank + mask)) return code;
  return result != MPI_SUCCESS ? result : MPIR_Op_error;
}
