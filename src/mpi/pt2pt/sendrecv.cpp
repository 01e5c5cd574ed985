// Send and receive in one call. The receive is posted before the send starts, so that a
// message to the process itself finds it, and whatever way the call ends, nothing is left
// that could write into the caller's buffers after it has returned.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/core/error_catalogue.h"
#include "mpi/datatype/datatype.h"
#include "mpi/pt2pt/status.h"

namespace {

constexpr int kSend = 0;
constexpr int kRecv = 1;

struct Message {
  void *buf;
  int count;
  MPI_Datatype datatype;
  int rank;  // destination or source
  int tag;
};

// A receive still posted is cancelled (one already matched runs to its end and is waited
// for); then both requests are freed. The reports of these calls are not the caller's.
void abandon(MPI_Request requests[2], MPI_Status *recv_status) {
  MPIR_UseReturnGuard world(MPIR_COMM_WORLD);
  if (requests[kRecv] != MPI_REQUEST_NULL) {
    MPI_Cancel(&requests[kRecv]);
    MPI_Wait(&requests[kRecv], recv_status);
  }
  for (int slot : {kSend, kRecv}) {
    if (requests[slot] != MPI_REQUEST_NULL) MPI_Request_free(&requests[slot]);
  }
}

// What an MPI_ERR_IN_STATUS stands for: the receive's own error if it has one, else the
// send's. A request still pending says only that another failed.
int own_error(const MPI_Status statuses[2]) {
  int code = MPI_ERR_IN_STATUS;
  for (int slot : {kSend, kRecv}) {
    const int error = statuses[slot].MPI_ERROR;
    if (error != MPI_SUCCESS && error != MPI_ERR_PENDING) code = error;
  }
  return code;
}

// The exchange on a communicator whose failures come back as codes. *waited tells whether
// the receive got as far as the wait, and so whether *recv_status holds its status.
int exchange(const Message &send, const Message &recv, MPI_Comm comm, MPI_Status *recv_status,
             bool *waited) {
  MPI_Request requests[2] = {MPI_REQUEST_NULL, MPI_REQUEST_NULL};
  MPI_Status statuses[2] = {};
  *waited = false;
  int code =
      MPI_Irecv(recv.buf, recv.count, recv.datatype, recv.rank, recv.tag, comm, &requests[kRecv]);
  if (code == MPI_SUCCESS)
    code =
        MPI_Isend(send.buf, send.count, send.datatype, send.rank, send.tag, comm, &requests[kSend]);
  if (code != MPI_SUCCESS) {
    abandon(requests, &statuses[kRecv]);
    return code;
  }
  code = MPI_Waitall(2, requests, statuses);
  if (code == MPI_ERR_IN_STATUS) code = own_error(statuses);
  abandon(requests, &statuses[kRecv]);
  *recv_status = statuses[kRecv];
  *waited = true;
  return code;
}

int replace(void *buf, int count, const MPIR_Datatype *datatype, MPI_Datatype handle, int dest,
            int sendtag, int source, int recvtag, MPI_Comm comm, MPI_Status *recv_status,
            bool *waited);

// Data with gaps is exchanged packed and unpacked into the caller's layout; the status then
// counts the bytes unpacked.
int replace_packed(void *buf, int count, const MPIR_Datatype *datatype, MPI_Datatype handle,
                   int dest, int sendtag, int source, int recvtag, MPI_Comm comm,
                   MPI_Status *recv_status, bool *waited) {
  int size = 0;
  if (const int code = MPI_Pack_size(count, handle, comm, &size)) return code;
  void *packed = nullptr;
  if (size > 0 && (packed = std::malloc(static_cast<size_t>(size))) == nullptr)
    return MPIR_ERR_EXHAUSTED;
  int position = 0;
  int code = MPI_Pack(buf, count, handle, packed, size, &position, comm);
  if (code == MPI_SUCCESS)
    code = replace(packed, position, MPIR_Packed_type, MPI_PACKED, dest, sendtag, source, recvtag,
                   comm, recv_status, waited);
  // As on the contiguous path, the bytes that arrived are delivered even with a truncation.
  if (*waited && recv_status->MPI_TAG != MPIR_CANCELLED_TAG) {
    int in_position = 0, out_position = 0;
    MPID_Unpack(packed, recv_status->count, nullptr, &in_position, buf, count,
                const_cast<MPIR_Datatype *>(datatype), &out_position, 0, source, &code);
    recv_status->count = out_position;
  }
  std::free(packed);
  return code;
}

// Sendrecv_replace through a temporary the size of the message, which the receive fills
// and which is copied over the caller's buffer: only the bytes that arrived, and only once
// nothing can write into the temporary any more.
int replace(void *buf, int count, const MPIR_Datatype *datatype, MPI_Datatype handle, int dest,
            int sendtag, int source, int recvtag, MPI_Comm comm, MPI_Status *recv_status,
            bool *waited) {
  *waited = false;
  if (count != 0 && !datatype->is_contig)
    return replace_packed(buf, count, datatype, handle, dest, sendtag, source, recvtag, comm,
                          recv_status, waited);
  const int64_t bytes = int64_t{count} * datatype->extent;
  if (bytes > INT_MAX)
    return MPIR_Err_setmsg<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>("MPI_SENDRECV_REPLACE", count);
  void *temporary = nullptr;
  if (bytes > 0 && (temporary = std::malloc(static_cast<size_t>(bytes))) == nullptr)
    return MPIR_ERR_EXHAUSTED;
  const int code = exchange({buf, count, handle, dest, sendtag},
                            {temporary, count, handle, source, recvtag}, comm, recv_status, waited);
  if (*waited && recv_status->MPI_TAG != MPIR_CANCELLED_TAG) {
    const int64_t arrived = std::min<int64_t>(recv_status->count, bytes);
    if (arrived > 0) std::memcpy(buf, temporary, static_cast<size_t>(arrived));
  }
  std::free(temporary);
  return code;
}

}  // namespace

extern "C" int MPI_Sendrecv(void *sendbuf, int sendcount, MPI_Datatype sendtype, int dest,
                            int sendtag, void *recvbuf, int recvcount, MPI_Datatype recvtype,
                            int source, int recvtag, MPI_Comm comm, MPI_Status *status) {
  MPIR_Binding b("MPI_SENDRECV", R"(src\pt2pt\sendrecv)");
  if (!b.check_comm(comm)) return b.code();
  MPI_Status received;
  bool waited;
  const int code = b.inner([&] {
    return exchange({sendbuf, sendcount, sendtype, dest, sendtag},
                    {recvbuf, recvcount, recvtype, source, recvtag}, comm, &received, &waited);
  });
  if (waited) *status = received;
  return b.finish(code);
}

extern "C" int MPI_Sendrecv_replace(void *buf, int count, MPI_Datatype datatype, int dest,
                                    int sendtag, int source, int recvtag, MPI_Comm comm,
                                    MPI_Status *status) {
  MPIR_Binding b("MPI_SENDRECV_REPLACE", R"(src\pt2pt\sendrecv_rep)");
  if (!b.check_comm(comm)) return b.code();
  if (count < 0) return b.raise(b.message<MPI_ERR_COUNT, MPIR_KIND_COUNT_INVALID>(count));
  MPI_Status received;
  bool waited = false;
  const int code = b.inner([&] {
    MPIR_Datatype *type;
    if (const int lookup = MPIR_Type_lookup(datatype, b.routine(), &type)) return lookup;
    return replace(buf, count, type, datatype, dest, sendtag, source, recvtag, comm, &received,
                   &waited);
  });
  if (waited) *status = received;
  return b.finish(code);
}
