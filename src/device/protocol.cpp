/*
 * Holds the steps the protocols share: cutting a message to the receive's capacity, finishing
 * handles and building slot records. A message with no posted receive is noted in an unexpected
 * handle along with the routine that continues it. Delivery later moves the saved bytes into the
 * matching receive, gives the unexpected handle back and completes the receive.
 */
#include "device/protocol.h"

#include <cstdlib>
#include <cstring>

#include "device/packet.h"

#include "device/hooks.h"
#include "device/request.h"
#include "device/unexpected.h"

int MPID_Fit(int len, int capacity, int *result) {
  if (capacity < len) {
    *result = MPI_ERR_TRUNCATE;
    return capacity;
  }
  *result = MPI_SUCCESS;
  return len;
}

void MPID_Copy(void *to, const void *from, int n) {
  if (n > 0) std::memcpy(to, from, static_cast<size_t>(n));
}

void MPID_Recv_done(MPID_RecvHandle *rhandle) {
  rhandle->test = nullptr;
  rhandle->push = nullptr;
  rhandle->wait = nullptr;
  rhandle->hdr.is_complete = 1;
  // Runs last, so the hook sees a handle already marked complete with its routines cleared.
  if (rhandle->finish != nullptr) rhandle->finish(rhandle);
}

void MPID_Send_done(MPID_SendHandle *shandle) {
  shandle->hdr.is_complete = 1;
  // The reference count is read after this hook, so the hook must leave the handle allocated.
  if (shandle->finish != nullptr) shandle->finish(shandle);
  // A send that the program freed while it was in flight (MPID_Request_free lowered its
  // count) has nobody left to complete it: it goes back to its pool now.
  if (shandle->hdr.ref_count == 0) {
    MPID_hooks.request_release(&shandle->hdr);
  }
}

MPID_Protocol *MPID_Protocol_new(const MPID_Protocol &slots) {
  auto *record = static_cast<MPID_Protocol *>(std::malloc(sizeof(MPID_Protocol)));
  if (record == nullptr) return nullptr;
  *record = slots;
  if (record->del == nullptr) record->del = MPID_Protocol_free;
  return record;
}

void MPID_Protocol_free(MPID_Protocol *record) { std::free(record); }

void MPID_Save_message(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet,
                       int (*push)(MPID_RecvHandle *, MPID_RecvHandle *), int is_complete) {
  uhandle->status.MPI_TAG = packet->tag;
  uhandle->status.MPI_SOURCE = static_cast<int>(packet->lrank);
  uhandle->status.MPI_ERROR = MPI_SUCCESS;
  // The uncut length, so that delivery can detect truncation: 100 bytes saved for a 40-byte
  // receive give count 40 and MPI_ERR_TRUNCATE.
  uhandle->status.count = packet->len;
  uhandle->to = packet->to;
  uhandle->from = from;
  uhandle->hdr.is_complete = is_complete;
  uhandle->push = push;
}

int MPID_Saved_message_deliver(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle) {
  int result;
  int n = MPID_Fit(uhandle->status.count, rhandle->len, &result);
  // A failed save outranks truncation, and n = 0 keeps the copy from reading uhandle->start.
  if (uhandle->status.MPI_ERROR != MPI_SUCCESS) {
    result = uhandle->status.MPI_ERROR;
    n = 0;
  }
  MPID_Copy(rhandle->buf, uhandle->start, n);
  rhandle->status = uhandle->status;
  // Must follow the status assignment, which brings in the full length and the save's error.
  rhandle->status.count = n;
  rhandle->status.MPI_ERROR = result;
  MPID_Unexpected_release(uhandle);
  MPID_Recv_done(rhandle);
  return result;
}
