// Probes look at the unexpected queue without taking anything from it.
#include "device/device.h"
#include "device/queue.h"
#include "device/request.h"
#include "device/transfer.h"

// A miss runs one non-blocking progress step and searches again, so a message still waiting in the
// transport can be found. Without a match *status is left untouched.
void MPID_Iprobe(MPIR_Communicator *, int tag, int context_id, int src, int *flag, int *,
                 MPI_Status *status) {
  MPID_RecvHandle *found = nullptr;
  MPID_Search_unexpected_queue(src, tag, context_id, 0, &found);
  if (found == nullptr) {
    MPID_Progress(0);
    MPID_Search_unexpected_queue(src, tag, context_id, 0, &found);
  }
  *flag = found != nullptr;
  if (found != nullptr && status != nullptr) *status = found->status;
}

void MPID_Probe(MPIR_Communicator *comm, int tag, int context_id, int src, int *error,
                MPI_Status *status) {
  *error = 0;
  // Each round searches before it blocks; blocking first could wait forever for a message already
  // queued.
  for (int flag = 0;;) {
    MPID_Iprobe(comm, tag, context_id, src, &flag, error, status);
    if (flag) return;
    MPID_Progress(1);
  }
}
