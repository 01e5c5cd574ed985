// All-to-all and all-to-all with displacements: every receive and send is posted at once,
// this process included, and all are waited for together. Request 2i is the send to rank i,
// request 2i + 1 the receive from it; the statuses follow the same order.
#include <memory>
#include <new>

#include "mpi/coll/intra.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\intra_fns)";

int alltoall(const MPIR_Coll_blocks &send, MPIR_Datatype *sendtype, const MPIR_Coll_blocks &recv,
             MPIR_Datatype *recvtype, MPIR_Communicator *comm, int tag, const char *routine) {
  const MPI_Aint send_extent = MPIR_Coll_extent(sendtype);
  const MPI_Aint recv_extent = MPIR_Coll_extent(recvtype);
  const int size = MPIR_Coll_size(comm);
  const MPI_Comm hidden = MPIR_Coll_hidden(comm);
  const std::size_t n = 2 * static_cast<std::size_t>(size);
  std::unique_ptr<MPI_Status[]> statuses(new (std::nothrow) MPI_Status[n]);
  std::unique_ptr<MPI_Request[]> requests(new (std::nothrow) MPI_Request[n]);
  if (statuses == nullptr || requests == nullptr)
    return MPIR_RAISE_CODE(comm->coll_comm, MPIR_ERR_EXHAUSTED, routine);
  for (std::size_t r = 0; r < n; ++r) requests[r] = MPI_REQUEST_NULL;

  for (int i = 0; i < size; ++i) {
    int code = MPI_Irecv(recv.at(i, recv_extent), recv.count(i), recvtype->self, i, tag, hidden,
                         &requests[2 * i + 1]);
    if (code == MPI_SUCCESS)
      code = MPI_Isend(send.at(i, send_extent), send.count(i), sendtype->self, i, tag, hidden,
                       &requests[2 * i]);
    if (code != MPI_SUCCESS) {
      // Every request posted so far is cancelled, and then completed, before the arrays go:
      // a receive left behind would write into the caller's buffer after the return.
      for (std::size_t r = 0; r < n; ++r)
        if (requests[r] != MPI_REQUEST_NULL) MPI_Cancel(&requests[r]);
      MPI_Waitall(static_cast<int>(n), requests.get(), statuses.get());
      return code;
    }
  }

  const int code = MPI_Waitall(static_cast<int>(n), requests.get(), statuses.get());
  if (code != MPI_ERR_IN_STATUS) return code;
  int result = code;
  for (std::size_t r = 0; r < n; ++r)
    if (statuses[r].MPI_ERROR != MPI_SUCCESS) result = statuses[r].MPI_ERROR;
  return result;
}

}  // namespace

int MPIR_Intra_alltoall(void *sendbuf, int sendcount, MPIR_Datatype *sendtype, void *recvbuf,
                        int recvcount, MPIR_Datatype *recvtype, MPIR_Communicator *comm) {
  return alltoall(MPIR_Coll_blocks::uniform(sendbuf, sendcount), sendtype,
                  MPIR_Coll_blocks::uniform(recvbuf, recvcount), recvtype, comm, MPIR_ALLTOALL_TAG,
                  "MPI_ALLTOALL");
}

int MPIR_Intra_alltoallv(void *sendbuf, int *sendcounts, int *sdispls, MPIR_Datatype *sendtype,
                         void *recvbuf, int *recvcounts, int *rdispls, MPIR_Datatype *recvtype,
                         MPIR_Communicator *comm) {
  return alltoall(MPIR_Coll_blocks::displaced(sendbuf, sendcounts, sdispls), sendtype,
                  MPIR_Coll_blocks::displaced(recvbuf, recvcounts, rdispls), recvtype, comm,
                  MPIR_ALLTOALLV_TAG, "MPI_ALLTOALLV");
}
