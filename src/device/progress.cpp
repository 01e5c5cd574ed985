// The progress step: one packet out of the transport and into the protocol routine that owns
// it.
#include <cstdio>

#include "device/channel.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/faults.h"
#include "device/flow.h"
#include "device/packet.h"
#include "device/protocol.h"
#include "device/protocols.h"
#include "device/request.h"
#include "device/transfer.h"
#include "device/unexpected.h"
#include "device/world.h"

namespace {

using Receive = int (*MPID_Protocol::*)(MPID_RecvHandle *, int, const MPID_Packet *);

// Per message mode (short, long, request send): the device's protocol for it, and its
// routines for a posted and for an unexpected handle, with the texts a missing routine is
// reported under.
struct Route {
  MPID_Protocol *MPID_Device::*protocol;
  Receive posted, unexpected;
  const char *posted_text, *unexpected_text;
};

constexpr Route kRoutes[] = {
    {&MPID_Device::short_msg, &MPID_Protocol::recv, &MPID_Protocol::unex, "dev->short->recv",
     "dev->short->unex"},
    {&MPID_Device::eager, &MPID_Protocol::irecv, &MPID_Protocol::unex, "dev->eager->irecv",
     "dev->eager->unex"},
    {&MPID_Device::rndv, &MPID_Protocol::irecv, &MPID_Protocol::unex, "dev->rndv->irecv",
     "dev->rndv->unex"},
};

int deliver(MPID_Device *dev, unsigned mode, bool posted, MPID_RecvHandle *handle, int from,
            const MPID_Packet &packet) {
  const Route &route = kRoutes[mode];
  MPID_Protocol *protocol = dev->*route.protocol;
  if (posted) return MPID_SLOT(protocol->*route.posted, route.posted_text)(handle, from, &packet);
  return MPID_SLOT(protocol->*route.unexpected, route.unexpected_text)(handle, from, &packet);
}

void debug_arrival(const MPID_Packet &packet, int is_posted) {
  if (!MPID_DebugFlag) return;
  const char *name = MPID_Pkt_mode_name(packet.mode);
  MPID_Debug_printf("[%d]%s for tag = %d, source = %d, ctx = %d, len = %d, mode = %s (%s:%d)\n",
                    MPID_MyWorldRank, "R Msg arrived", packet.tag, static_cast<int>(packet.lrank),
                    static_cast<int>(packet.context_id), packet.len, name ? name : "",
                    __FILE_NAME__, __LINE__);
  MPID_Debug_printf("[%d]R msg was %s (%s:%d)\n", MPID_MyWorldRank,
                    is_posted ? "posted" : "unexpected", __FILE_NAME__, __LINE__);
}

// A message for which no unexpected handle could be had (the failure has been raised): it is
// received into a handle of no capacity, so that its data, its credit and its window count
// are dealt with as for any other message, and the sender's next message stays intact.
int drop_message(MPID_Device *dev, int from, const MPID_Packet &packet) {
  MPID_RecvHandle sink{};
  sink.hdr.kind = MPIR_REQ_RECV;
  sink.hdr.cookie = MPIR_REQUEST_COOKIE;
  deliver(dev, packet.mode, true, &sink, from, packet);
  if (!sink.hdr.is_complete && sink.wait != nullptr) sink.wait(&sink);
  return MPI_ERR_INTERN;
}

int message_arrived(MPID_Device *dev, int from, const MPID_Packet &packet) {
  MPID_RecvHandle *handle = nullptr;
  int is_posted = 0;
  MPID_Msg_arrived(static_cast<int>(packet.lrank), packet.tag, static_cast<int>(packet.context_id),
                   &handle, &is_posted);
  debug_arrival(packet, is_posted);
  if (handle == nullptr) return drop_message(dev, from, packet);
  return deliver(dev, packet.mode, is_posted != 0, handle, from, packet);
}

int handle_packet(MPID_Device *dev, int from, const MPID_Packet &packet) {
  switch (packet.mode) {
    case MPID_PKT_SHORT:
    case MPID_PKT_LONG:
    case MPID_PKT_REQUEST_SEND:
      return message_arrived(dev, from, packet);
    case MPID_PKT_DISCARDED:
      std::fprintf(stderr, "[%d] Internal error: msg packet discarded (%s:%d)\n", MPID_MyWorldRank,
                   __FILE_NAME__, __LINE__);
      std::fflush(stderr);
      return 0;
    case MPID_PKT_OK_TO_SEND:
      return MPID_SLOT(dev->rndv->do_ack, "dev->rndv->do_ack")(&packet, from);
    case MPID_PKT_FLOW:
      MPID_RecvFlowPacket(&packet, from);
      return 0;
    case MPID_PKT_PROTO_ACK:
    case MPID_PKT_ACK_PROTO:
      MPID_RecvProtoAck(&packet, from);
      return 0;
    default:
      std::printf("[%d] Mode %d is unknown (internal error) %s:%d!\n", MPID_MyWorldRank,
                  static_cast<int>(packet.mode), __FILE_NAME__, __LINE__);
      return 0;
  }
}

}  // namespace

int check_incoming(MPID_Device *dev, int blocking) {
  MPID_DEBUG("Entering check_incoming");
  if (!blocking && !MPID_transport->probe(0)) return -1;
  unsigned char raw[MPID_PKT_BUFFER_BYTES];
  int from = -1;
  const int received = MPID_RECV_PACKET(raw, sizeof raw, &from);
  // A message longer than any packet is no packet: its first bytes say nothing reliable.
  if (received < 0) MPID_Bad_packet(from, "longer than a packet");
  const MPID_Packet packet = MPID_Pkt_decode(raw, received);
  if (const char *fault = MPID_Pkt_fault(packet, from)) MPID_Bad_packet(from, fault);
  if (MPID_DebugFlag)
    MPID_Print_packet(MPID_DEBUG_FILE != nullptr ? MPID_DEBUG_FILE : stdout, packet);
  const int result = handle_packet(dev, from, packet);
  MPID_Drive_detached();
  MPID_DEBUG("Exiting check_incoming");
  return result;
}

int MPID_Progress(int blocking) {
  if (MPID_devset == nullptr) return -1;
  MPID_Device *dev = MPID_devset->dev_list;
  return dev->check_device(dev, blocking);
}

int MPID_DeviceCheck(int blocking) {
  MPID_DEBUG("Starting DeviceCheck");
  const int result = MPID_Progress(blocking);
  return result == 0 ? 1 : result;
}

int MPID_Complete_pending() {
  // Every announced send is answered before the end, whatever else the steps meet: stopping
  // early would leave a partner waiting for data at the shut-down barrier.
  int first_error = 0;
  while (MPID_n_pending > 0) {
    const int result = MPID_Progress(1);
    if (result > 0 && first_error == 0) first_error = result;
  }
  return first_error;
}
