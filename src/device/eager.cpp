// The eager protocol: a "long" packet, then the data as a transport message of its own
// (type: the sender's rank + 1), sent at once within the sender's byte credit.

#include "device/channel.h"
#include "device/flow.h"
#include "device/memory.h"
#include "device/packet.h"
#include "device/protocol.h"
#include "device/protocols.h"
#include "device/request.h"
#include "device/world.h"

namespace {

// Takes the data message of a packet out of the transport into buf (capacity n); returns
// the bytes that arrived, at most n. The message is consumed whatever its length.
int take_data(int from, void *buf, int n) {
  const int received = MPID_RECV_EAGER_DATA(from, buf, n);
  return received < 0 ? n : received;
}

}  // namespace

int MPID_CH_Eagerb_send(void *buf, int len, int lrank, int tag, int context_id, int dest) {
  MPID_Flow_wait_credit(dest);
  MPID_Flow_take(dest, len);
  MPID_Window_wait(dest, MPID_WAIT_EAGER);
  MPID_Packet packet = MPID_Pkt_message(MPID_PKT_LONG, context_id, lrank, tag, len, dest);
  packet.flow_info = MPID_Flow_give_back(dest);
  unsigned char raw[MPID_PKT_BUFFER_BYTES];
  MPID_SEND_CONTROL_AND_EAGER_DATA(raw, MPID_Pkt_encode(packet, raw), buf, len, dest);
  return 0;
}

int MPID_CH_Eagerb_isend(void *buf, int len, int lrank, int tag, int context_id, int dest,
                         MPID_SendHandle *shandle) {
  shandle->hdr.is_complete = 1;
  return MPID_CH_Eagerb_send(buf, len, lrank, tag, context_id, dest);
}

int MPID_CH_Eagerb_irecv(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet) {
  int result;
  const int n = MPID_Fit(packet->len, rhandle->len, &result);
  MPID_Flow_credit_arrived(from, packet->flow_info);
  // The whole message leaves the transport, so the whole of it is credited back, cut or not.
  MPID_Flow_read(from, packet->len);
  MPID_Flow_delivered(from, packet->len);
  MPID_Window_count(from);
  rhandle->status.MPI_TAG = packet->tag;
  rhandle->status.MPI_SOURCE = static_cast<int>(packet->lrank);
  rhandle->status.MPI_ERROR = result;
  rhandle->status.count = take_data(from, rhandle->buf, n);
  MPID_Recv_done(rhandle);
  return result;
}

// The push routine of a saved eager message. A failed save dropped its data and credited it
// back then.
int MPID_CH_Eagerb_unxrecv_start(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle) {
  if (uhandle->status.MPI_ERROR == MPI_SUCCESS)
    MPID_Flow_delivered(uhandle->from, uhandle->status.count);
  return MPID_Saved_message_deliver(rhandle, uhandle);
}

int MPID_CH_Eagerb_save(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet) {
  MPID_Window_count(from);
  MPID_Flow_credit_arrived(from, packet->flow_info);
  MPID_Save_message(uhandle, from, packet, MPID_CH_Eagerb_unxrecv_start, 1);
  if (packet->len > 0) uhandle->start = MPID_Heap_alloc(static_cast<size_t>(packet->len));
  MPID_Flow_read(from, packet->len);
  if (packet->len > 0 && uhandle->start == nullptr) {
    // No room to keep it: the data is dropped now (and credited back), so that the next
    // message from this sender still finds its own data; the receive will report MPI_ERR_INTERN.
    take_data(from, nullptr, 0);
    MPID_Flow_delivered(from, packet->len);
    uhandle->status.MPI_ERROR = MPI_ERR_INTERN;
    return MPI_ERR_INTERN;
  }
  uhandle->status.count = take_data(from, uhandle->start, packet->len);
  return 0;
}

MPID_Protocol *MPID_CH_Eagerb_setup() {
  MPID_Protocol slots{};
  slots.send = MPID_CH_Eagerb_send;
  slots.isend = MPID_CH_Eagerb_isend;
  slots.irecv = MPID_CH_Eagerb_irecv;
  slots.unex = MPID_CH_Eagerb_save;
  return MPID_Protocol_new(slots);
}
