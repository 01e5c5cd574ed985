// The sleep of the completion loops that poll (waits for any or some of many requests): the
// message queue spins for a while and then sleeps until something they could use arrives.
#include "device/protocols.h"
#include "device/request.h"
#include "device/transfer.h"
#include "device/transport_port.h"

namespace {
// The transfer type a rendezvous receive waits for, or 0 when it waits for none.
int awaited_transfer(const MPIR_Request *request) {
  if (request == nullptr || request->is_complete) return 0;
  if (request->kind != MPIR_REQ_RECV && request->kind != MPIR_REQ_PRECV) return 0;
  const auto *rhandle = reinterpret_cast<const MPID_RecvHandle *>(request);
  return rhandle->test == MPID_CH_Rndvb_recv_test ? rhandle->recv_id : 0;
}
}  // namespace

void MPID_Wait_for_traffic(MPIR_Request *const *requests, int count) {
  int transfer = 0;
  for (int i = 0; i < count; ++i) {
    const int awaited = awaited_transfer(requests[i]);
    if (awaited == 0) continue;
    if (transfer != 0) return;
    transfer = awaited;
  }
  // Everything else that completes a request starts with a packet.
  MPID_transport->wait_either(0, transfer);
}
