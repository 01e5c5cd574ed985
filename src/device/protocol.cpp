#include "device/protocol.h"

#include <cstring>

#include "mpi/pt2pt/request.h"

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
  if (rhandle->finish != nullptr) rhandle->finish(rhandle);
}

void MPID_Send_done(MPID_SendHandle *shandle) {
  shandle->hdr.is_complete = 1;
  if (shandle->finish != nullptr) shandle->finish(shandle);
}
