// The short protocol: messages under 1024 bytes travel inside their packet.

#include "device/channel.h"
#include "device/debug.h"
#include "device/flow.h"
#include "device/memory.h"
#include "device/packet.h"
#include "device/protocol.h"
#include "device/protocols.h"
#include "device/request.h"
#include "device/world.h"

namespace {

constexpr int kDumpBelow = 78;  // short messages whose bytes the debug output shows

// Bytes print in hex without padding, so 0x01 followed by 0x10 shows as 110.
void dump_bytes(const void *buf, int len) {
  MPID_Debug_printf("[%d]%s\n", MPID_MyWorldRank, "S Getting data from buf");
  const auto *bytes = static_cast<const unsigned char *>(buf);
  for (int i = 0; i < len; ++i) MPID_Debug_printf("%x", bytes[i]);
  MPID_Debug_printf("\n");
}

}  // namespace

// Blocking form, also used by the isend below. The header and data are assembled in a stack
// buffer, so len must fit behind the header there.
int MPID_CH_Eagerb_send_short(void *buf, int len, int lrank, int tag, int context_id, int dest) {
  MPID_Window_wait(dest, MPID_WAIT_SHORT);
  const MPID_Packet packet = MPID_Pkt_message(MPID_PKT_SHORT, context_id, lrank, tag, len, dest);
  unsigned char raw[MPID_PKT_BUFFER_BYTES];
  const int bytes = MPID_Pkt_encode(packet, raw);
  // The data goes straight behind the encoded header. After the debug dump buf is not read again,
  // so the caller may reuse it on return.
  MPID_Copy(raw + MPID_PKT_HEADER_BYTES, buf, len);
  if (MPID_DebugFlag && len < kDumpBelow) dump_bytes(buf, len);
  MPID_SEND_CONTROL(raw, bytes, dest);
  return 0;
}

int MPID_CH_Eagerb_isend_short(void *buf, int len, int lrank, int tag, int context_id, int dest,
                               MPID_SendHandle *shandle) {
  // Nothing stays pending, so the handle is complete at once; isend_datatype sees this and gives
  // its packed copy back immediately.
  shandle->hdr.is_complete = 1;
  return MPID_CH_Eagerb_send_short(buf, len, lrank, tag, context_id, dest);
}

int MPID_CH_Eagerb_recv_short(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet) {
  // An arriving short packet is counted here or in the save routine, whichever takes it, even if
  // it is then truncated or cannot be stored.
  MPID_Window_count(from);
  rhandle->status.MPI_TAG = packet->tag;
  rhandle->status.MPI_SOURCE = static_cast<int>(packet->lrank);
  int result;
  const int n = MPID_Fit(packet->len, rhandle->len, &result);
  if (MPID_DebugFlag)
    MPID_Debug_printf("[%d]R About to copy to %lx from %lx (n=%d) (%s:%d)...\n", MPID_MyWorldRank,
                      reinterpret_cast<unsigned long>(rhandle->buf),
                      reinterpret_cast<unsigned long>(packet->data), n, __FILE_NAME__, __LINE__);
  MPID_Copy(rhandle->buf, packet->data, n);
  // Set before MPID_Recv_done: the finish routine of a datatype receive reads count as the packed
  // length, then replaces it.
  rhandle->status.count = n;
  rhandle->status.MPI_ERROR = result;
  MPID_Recv_done(rhandle);
  return result;
}

// The push routine of a saved short message: a receive has matched it.
int MPID_CH_Eagerb_unxrecv_start_short(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle) {
  return MPID_Saved_message_deliver(rhandle, uhandle);
}

int MPID_CH_Eagerb_save_short(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet) {
  MPID_Window_count(from);
  MPID_Save_message(uhandle, from, packet, MPID_CH_Eagerb_unxrecv_start_short, 1);
  // The data needs its own heap copy to outlast the packet; an empty message allocates nothing.
  if (packet->len > 0) {
    uhandle->start = MPID_Heap_alloc(static_cast<size_t>(packet->len));
    if (uhandle->start == nullptr) {
      uhandle->status.MPI_ERROR = MPI_ERR_INTERN;
      return MPI_ERR_INTERN;
    }
    MPID_Copy(uhandle->start, packet->data, packet->len);
  }
  return 0;
}

// The transfer code's choose() picks this protocol when len is below the device's short_len. Slots
// not set here stay null.
MPID_Protocol *MPID_CH_Short_setup() {
  MPID_Protocol slots{};
  slots.send = MPID_CH_Eagerb_send_short;
  slots.recv = MPID_CH_Eagerb_recv_short;
  slots.isend = MPID_CH_Eagerb_isend_short;
  slots.unex = MPID_CH_Eagerb_save_short;
  return MPID_Protocol_new(slots);
}
