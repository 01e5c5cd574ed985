// Allocation and release of request records.
#include "mpi/pt2pt/request.h"

#include <cstddef>
#include <cstring>

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/handle_table.h"
#include "mpi/datatype/datatype.h"
#include "mpi/pt2pt/bsend_pool.h"
#include "mpi/pt2pt/sendlist.h"

namespace {

bool is_send_kind(int kind) { return kind == MPIR_REQ_SEND || kind == MPIR_REQ_PSEND; }

// Clears the header and the device fields (the first `device_end` bytes of the block), then
// makes the record a live request of `kind`.
template <typename Handle>
Handle *new_request(MPID_SBHeader *pool, MPIR_Request_kind kind, std::size_t device_end) {
  void *block = MPID_SBalloc(pool);
  if (block == nullptr) return nullptr;
  // For a persistent kind, the bytes past device_end keep whatever the block held before. The
  // header lies inside the cleared range, so its fields can be set only after this.
  std::memset(block, 0, device_end);
  auto *handle = static_cast<Handle *>(block);
  handle->hdr.kind = kind;
  handle->hdr.ref_count = 1;
  handle->hdr.cookie = MPIR_REQUEST_COOKIE;
  return handle;
}

// A persistent request gives up what its creating call took: its pool block, its datatype and
// its communicator. MPI_Comm_free would refuse a predefined communicator; this reference is
// the request's own, so it is dropped whatever the communicator.
void drop_persistent(MPIR_Request *header) {
  if (header->kind == MPIR_REQ_PSEND) {
    auto *persistent = reinterpret_cast<MPIR_PersistentSendRequest *>(header);
    MPIR_Bsend_release(&persistent->send);
    MPIR_Type_release(&persistent->user_datatype);
    if (persistent->user_comm != nullptr) MPIR_Comm_release(persistent->user_comm);
  } else if (header->kind == MPIR_REQ_PRECV) {
    auto *persistent = reinterpret_cast<MPIR_PersistentRecvRequest *>(header);
    MPIR_Type_release(&persistent->user_datatype);
    if (persistent->user_comm != nullptr) MPIR_Comm_release(persistent->user_comm);
  }
}

}  // namespace

MPID_SendHandle *MPIR_Send_request_new(MPIR_Request_kind kind) {
  return new_request<MPID_SendHandle>(MPID_SendHandle_pool, kind, sizeof(MPID_SendHandle));
}

MPID_RecvHandle *MPIR_Recv_request_new(MPIR_Request_kind kind) {
  return new_request<MPID_RecvHandle>(MPID_RecvHandle_pool, kind, sizeof(MPID_RecvHandle));
}

void MPIR_Request_finish_pending(MPIR_Request *request) {
  // A request that has not completed keeps its finish step unrun, as when MPI_Isend gives back a
  // send its start refused.
  if (request->is_complete == 0) return;
  if (is_send_kind(request->kind)) {
    auto *shandle = reinterpret_cast<MPID_SendHandle *>(request);
    if (shandle->finish != nullptr) shandle->finish(shandle);
  } else {
    auto *rhandle = reinterpret_cast<MPID_RecvHandle *>(request);
    if (rhandle->finish != nullptr) rhandle->finish(rhandle);
  }
}

void MPIR_Request_release(MPI_Request *request) {
  MPIR_Request *header = *request;
  MPIR_Request_finish_pending(header);
  // Only plain sends are looked up, since MPI_Isend and its variants add entries to the list and
  // the persistent calls do not.
  if (header->kind == MPIR_REQ_SEND && MPIR_Debug_support) MPIR_Sendlist_remove(header);
  if (header->fortran_index != 0) MPIR_RmPointer(header->fortran_index);
  // The block goes back last, because the steps above still read the finish routine, the kind and
  // the Fortran index from it.
  MPID_Request_block_free(header);
  *request = nullptr;
}

void MPIR_Request_discard(MPI_Request *request) {
  drop_persistent(*request);
  MPIR_Request_release(request);
}

bool MPIR_Request_landing(MPI_Request request) { return MPID_RecvLanding(request); }

int MPIR_Request_landed(MPI_Request request) { return MPID_RecvLanded(request); }
