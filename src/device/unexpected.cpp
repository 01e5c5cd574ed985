/*
 * Sorts each arriving message onto one of two paths: a matching posted receive gets its source and
 * tag, or a new handle joins MPID_recvs.unexpected to wait for a receive. MPID_Unexpected_release
 * frees such a handle but does not unlink it, so it must have left the queue by then.
 */
#include "device/unexpected.h"
#include "device/memory.h"

#include <cstdlib>
#include <cstring>

#include "device/block_pool.h"
#include "device/hooks.h"
#include "device/queue.h"
#include "device/request.h"

namespace {

constexpr unsigned char kUnsetFill = 0xFA;
constexpr char kNoHandle[] = "Could not dynamically allocate internal handle";

// Fields nobody sets read 0xFA in every byte; the routine and pointer slots are cleared, so
// that no call and no free ever goes through a fill pattern.
MPID_RecvHandle *new_unexpected(int lrank, int tag) {
  auto *handle = static_cast<MPID_RecvHandle *>(MPID_Block_alloc(MPID_RecvHandle_pool));
  if (handle == nullptr) return nullptr;
  std::memset(handle, kUnsetFill, sizeof *handle);
  handle->buf = nullptr;
  handle->start = nullptr;
  handle->datatype = nullptr;
  handle->test = nullptr;
  handle->push = nullptr;
  handle->wait = nullptr;
  handle->finish = nullptr;
  // Zero tells MPID_Unexpected_release that there is no Fortran handle to free; the fill pattern
  // would be taken for a real index.
  handle->hdr.fortran_index = 0;
  handle->hdr.ref_count = 1;
  handle->hdr.is_complete = 0;
  handle->status.MPI_SOURCE = lrank;
  handle->status.MPI_TAG = tag;
  return handle;
}

}  // namespace

void MPID_Msg_arrived(int lrank, int tag, int context_id, MPID_RecvHandle **handle,
                      int *is_posted) {
  MPID_Search_posted_queue(lrank, tag, context_id, 1, handle);
  // The receive may have been posted for any source or tag, so the actual ones are stored.
  if (*handle != nullptr) {
    (*handle)->status.MPI_SOURCE = lrank;
    (*handle)->status.MPI_TAG = tag;
    *is_posted = 1;
    return;
  }
  *is_posted = 0;
  MPID_RecvHandle *unexpected = new_unexpected(lrank, tag);
  if (unexpected != nullptr &&
      MPID_Enqueue(&MPID_recvs.unexpected, lrank, tag, context_id, unexpected) != 0) {
    // The handle is not queued and owns no data yet, so it goes straight back to the pool. A
    // failed allocation ends in the same error report below.
    MPID_SBfree(MPID_RecvHandle_pool, unexpected);
    unexpected = nullptr;
  }
  if (unexpected == nullptr) MPID_hooks.error(MPI_ERR_INTERN, kNoHandle, __FILE_NAME__, __LINE__);
  *handle = unexpected;
}

void MPID_Unexpected_release(MPID_RecvHandle *uhandle) {
  std::free(uhandle->start);
  if (uhandle->hdr.fortran_index != 0) MPID_hooks.fortran_handle_free(uhandle->hdr.fortran_index);
  MPID_SBfree(MPID_RecvHandle_pool, uhandle);
}

void MPID_Unexpected_release_all() {
  while (MPID_QueueEntry *entry = MPID_recvs.unexpected.first) {
    MPID_RecvHandle *uhandle = entry->request;
    // Unlinking comes first, so that the queue never holds an entry for a freed handle.
    MPID_Dequeue(&MPID_recvs.unexpected, uhandle);
    MPID_Unexpected_release(uhandle);
  }
}
