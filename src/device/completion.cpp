// Completion of sends and receives. The loops run progress steps until their own request is
// complete; what a step meets on other requests stays in those requests' statuses.
#include "device/device.h"
#include "device/request.h"
#include "device/transfer.h"

// Polls once, through the request's own test routine or else a non-blocking progress step, whose
// result is dropped because it may concern another request. *error is written only when test
// returns nonzero, so the caller has to clear it beforehand.
int MPID_SendIcomplete(MPID_SendHandle *shandle, int *error) {
  if (!shandle->hdr.is_complete) {
    if (shandle->test != nullptr) {
      if (const int result = shandle->test(shandle)) *error = result;
    } else {
      MPID_Progress(0);
    }
  }
  // Checked afresh because the poll above may just have completed the send.
  if (shandle->hdr.is_complete && shandle->finish != nullptr) shandle->finish(shandle);
  return shandle->hdr.is_complete;
}

void MPID_SendComplete(MPID_SendHandle *shandle, int *error) {
  while (!shandle->hdr.is_complete) {
    if (shandle->wait != nullptr) {
      // A failing wait leaves the loop at once, and finish is not run on that path.
      if (const int result = shandle->wait(shandle); result != 0) {
        *error = result;
        return;
      }
    } else {
      MPID_Progress(1);
    }
  }
  if (shandle->finish != nullptr) shandle->finish(shandle);
}

namespace {
// Runs finish before copying the status, so whatever it changes there still reaches the caller.
// *error is overwritten in every case, also with success.
int report(MPID_RecvHandle *rhandle, MPI_Status *status, int *error) {
  if (rhandle->finish != nullptr) rhandle->finish(rhandle);
  if (status != nullptr) *status = rhandle->status;
  *error = rhandle->status.MPI_ERROR;
  return *error;
}
}  // namespace

int MPID_RecvIcomplete(MPID_RecvHandle *rhandle, MPI_Status *status, int *error) {
  if (!rhandle->hdr.is_complete) {
    if (rhandle->test != nullptr) {
      if (const int result = rhandle->test(rhandle)) *error = result;
    } else {
      MPID_Progress(0);
    }
    // Still pending: status stays untouched, and *error changes only if test reported a failure.
    if (!rhandle->hdr.is_complete) return 0;
  }
  report(rhandle, status, error);
  return 1;
}

int MPID_RecvComplete(MPID_RecvHandle *rhandle, MPI_Status *status, int *error) {
  while (!rhandle->hdr.is_complete) {
    if (rhandle->wait != nullptr) {
      // An error ends the wait early only while the receive is open. If the receive is complete
      // despite the error, as a truncated message can be, the loop ends normally and report
      // delivers the status with its own error code.
      if (const int result = rhandle->wait(rhandle); result != 0 && !rhandle->hdr.is_complete) {
        *error = result;
        return result;
      }
    } else {
      MPID_Progress(1);
    }
  }
  return report(rhandle, status, error);
}
