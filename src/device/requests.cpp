// Cancel and free of requests, and the receives freed while still in flight.
#include <cstdlib>

#include "device/abort.h"
#include "device/device.h"
#include "device/hooks.h"
#include "device/queue.h"
#include "device/request.h"
#include "device/transfer.h"

namespace {

constexpr int kCancelledTag = -3;

// Receives that the program freed before they completed. They may still be matched, and a
// matched rendezvous receive still has its data to take: left alone, that data would stay in
// the transport for good. The progress step finishes and frees them.
MPID_RecvHandle **detached = nullptr;
int detached_count = 0;
int detached_room = 0;
bool driving = false;

bool detach(MPID_RecvHandle *rhandle) {
  if (detached_count == detached_room) {
    const int room = detached_room == 0 ? 16 : detached_room * 2;
    auto *grown = static_cast<MPID_RecvHandle **>(
        std::realloc(detached, static_cast<size_t>(room) * sizeof *detached));
    if (grown == nullptr) return false;
    detached = grown;
    detached_room = room;
  }
  detached[detached_count++] = rhandle;
  return true;
}

void release(MPIR_Request *request) { MPID_hooks.request_release(request); }

}  // namespace

void MPID_SendCancel(MPID_SendHandle *, int *error) { *error = 0; }

void MPID_RecvCancel(MPID_RecvHandle *rhandle, int *error) {
  if (MPID_Dequeue(&MPID_recvs.posted, rhandle) == 0) {
    rhandle->status.MPI_TAG = kCancelledTag;
    rhandle->hdr.is_complete = 1;
  }
  *error = 0;
}

void MPID_Request_free(MPIR_Request *request) {
  int error = 0;
  bool freed = false;
  switch (request->kind) {
    case MPIR_REQ_SEND:
      // A send that is still in flight stays with the device, which answers its "ok to send".
      freed = MPID_SendIcomplete(reinterpret_cast<MPID_SendHandle *>(request), &error) != 0;
      break;
    case MPIR_REQ_RECV:
      freed =
          MPID_RecvIcomplete(reinterpret_cast<MPID_RecvHandle *>(request), nullptr, &error) != 0;
      break;
    case MPIR_REQ_PSEND:
      MPID_Abort(nullptr, 1, "MPI internal", "Unimplemented operation - persistent send free");
    case MPIR_REQ_PRECV:
      MPID_Abort(nullptr, 1, "MPI internal", "Unimplemented operation - persistent recv free");
  }
  if (freed) {
    release(request);
  } else {
    --request->ref_count;
    if (request->kind == MPIR_REQ_RECV) detach(reinterpret_cast<MPID_RecvHandle *>(request));
  }
  MPID_Progress(0);
}

void MPID_Drive_detached() {
  if (driving || detached_count == 0) return;
  driving = true;
  for (int i = 0; i < detached_count;) {
    MPID_RecvHandle *rhandle = detached[i];
    if (!rhandle->hdr.is_complete && rhandle->test != nullptr) rhandle->test(rhandle);
    if (rhandle->hdr.is_complete) {
      if (rhandle->finish != nullptr) rhandle->finish(rhandle);
      release(&rhandle->hdr);
      detached[i] = detached[--detached_count];
    } else {
      ++i;
    }
  }
  driving = false;
}

void MPID_Forget_detached() {
  std::free(detached);
  detached = nullptr;
  detached_count = detached_room = 0;
}
