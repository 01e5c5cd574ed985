/*
 * Keeps two separate accounts per partner in tables indexed by world rank. For eager bytes, the
 * sender checks or waits for credit and then takes it; the receiver counts bytes once when read
 * and again when delivered, and hands the delivered total back to lower the sender's mem_use.
 * Counted packets follow the same pattern with a fixed refund of MPID_PKT_ACK_EVERY.
 * MPID_WorldSize must be set before either setup runs, and each setup must run before the calls
 * that use its tables.
 */
#include "device/flow.h"

#include <unistd.h>

#include <cstdlib>

#include "device/channel.h"
#include "device/debug.h"
#include "device/device.h"
#include "device/faults.h"
#include "device/packet.h"
#include "device/world.h"

MPID_FlowEntry *MPID_flow_info = nullptr;
int *MPID_pack_sent = nullptr;
int *MPID_pack_rcvd = nullptr;

namespace {

template <typename T>
T *zeroed_per_rank() {
  auto *table = static_cast<T *>(std::calloc(static_cast<size_t>(MPID_WorldSize), sizeof(T)));
  // _exit ends the process at once, without running atexit handlers or flushing stdio buffers.
  if (table == nullptr) _exit(1);  // the device cannot run without its flow tables
  return table;
}

void send_ack_packet(unsigned mode, int partner) {
  MPID_Packet packet{};
  packet.mode = mode;
  packet.lrank = static_cast<unsigned>(MPID_MyWorldRank);
  packet.to = partner;
  unsigned char raw[MPID_PKT_BUFFER_BYTES];
  MPID_SEND_CONTROL(raw, MPID_Pkt_encode(packet, raw), partner);
}

// The receiver's return rule agrees with the sender's stop rule (at or above the limit), so
// a sender that stopped exactly at the limit is always credited. While the limit is still
// reached after the credit owed has gone, the sender may have stopped: the bytes of this
// message go back as soon as they are delivered, not with a later eager message that it will
// not send.
void on_threshold(int p) {
  MPID_FlowEntry &entry = MPID_flow_info[p];
  if (entry.mem_read < entry.mem_thresh) return;
  if (MPID_Flow_debugging())
    MPID_Debug_printf("[%d] R Flow control mem_thresh reached", MPID_MyWorldRank);
  // Sending comes before the second test because MPID_Flow_give_back lowers mem_read. With
  // mem_thresh 100, mem_read 120 and mem_recvd 30, 90 remain and the flag is left alone; with
  // mem_recvd 10, 110 remain and need_update is set.
  if (entry.mem_recvd > 0) MPID_SendFlowPacket(p);
  if (entry.mem_read >= entry.mem_thresh) entry.need_update = 1;
}

}  // namespace

void MPID_FlowSetup(int buf_thresh, int mem_thresh) {
  if (buf_thresh < 1) buf_thresh = MPID_DEFAULT_BUF_THRESH;
  if (mem_thresh < 1) mem_thresh = MPID_DEFAULT_MEM_THRESH;
  MPID_flow_info = zeroed_per_rank<MPID_FlowEntry>();
  for (int i = 0; i < MPID_WorldSize; ++i) {
    MPID_flow_info[i].buf_thresh = buf_thresh;
    MPID_flow_info[i].mem_thresh = mem_thresh;
  }
}

void MPID_FlowDelete() {
  std::free(MPID_flow_info);
  MPID_flow_info = nullptr;
}

void MPID_PackFlowSetup() {
  MPID_pack_sent = zeroed_per_rank<int>();
  MPID_pack_rcvd = zeroed_per_rank<int>();
}

void MPID_PackFlowDelete() {
  std::free(MPID_pack_sent);
  std::free(MPID_pack_rcvd);
  MPID_pack_sent = MPID_pack_rcvd = nullptr;
}

// The length of the next message plays no part, so one message may pass the limit: with mem_use 90
// of 100, a 50-byte message is let through and leaves 140.
bool MPID_Flow_has_credit(int dest) {
  return MPID_flow_info[dest].mem_use < MPID_flow_info[dest].mem_thresh;
}

void MPID_Flow_wait_credit(int dest) {
  while (!MPID_Flow_has_credit(dest)) {
    if (MPID_Flow_debugging())
      MPID_Debug_printf("[%d] S Waiting for flow control packet from %d\n", MPID_MyWorldRank, dest);
    // mem_use does not change in this loop itself; it ends only when a progress step handles
    // credit from dest.
    MPID_DeviceCheck(1);
  }
}

void MPID_Flow_take(int dest, int len) {
  MPID_flow_info[dest].mem_use += len;
  if (MPID_Flow_debugging())
    MPID_Debug_printf("[%d] (%d).mem_use = %d\n", MPID_MyWorldRank, dest,
                      MPID_flow_info[dest].mem_use);
}

// Clears the debt as it reports it, so the caller must put the result in a packet or the partner
// never regains those bytes. Bytes read but not yet delivered stay in mem_read: 120 read with 30
// delivered returns 30 and leaves 90.
int MPID_Flow_give_back(int dest) {
  MPID_FlowEntry &entry = MPID_flow_info[dest];
  const int credit = entry.mem_recvd;
  entry.mem_read -= credit;
  entry.mem_recvd = 0;
  return credit;
}

void MPID_Flow_credit_arrived(int from, int credit) {
  MPID_FlowEntry &entry = MPID_flow_info[from];
  // More than was sent would let this sender flood the partner.
  if (credit < 0 || credit > entry.mem_use) MPID_Bad_packet(from, "credit beyond what was sent");
  entry.mem_use -= credit;
  if (MPID_Flow_debugging())
    MPID_Debug_printf("[%d] -(%d).mem_use = %d\n", MPID_MyWorldRank, from, entry.mem_use);
}

void MPID_Flow_read(int p, int n) {
  MPID_flow_info[p].mem_read += n;
  if (MPID_Flow_debugging())
    MPID_Debug_printf("[%d] +(%d).mem_read = %d\n", MPID_MyWorldRank, p,
                      MPID_flow_info[p].mem_read);
  on_threshold(p);
}

void MPID_Flow_delivered(int p, int n) {
  MPID_FlowEntry &entry = MPID_flow_info[p];
  entry.mem_recvd += n;
  if (MPID_Flow_debugging())
    MPID_Debug_printf("[%d] +(%d).mem_recvd = %d\n", MPID_MyWorldRank, p, entry.mem_recvd);
  // The mem_recvd test keeps a delivery of zero bytes from sending a packet without credit.
  if (entry.need_update && entry.mem_recvd > 0) {
    MPID_SendFlowPacket(p);
    // Tested after the send has lowered mem_read; while it is still at the limit, the flag stays
    // and the next delivery sends again.
    if (entry.mem_read < entry.mem_thresh) entry.need_update = 0;
  }
}

int MPID_SendFlowPacket(int partner) {
  MPID_Packet packet{};
  packet.mode = MPID_PKT_FLOW;
  packet.flow_info = MPID_Flow_give_back(partner);
  unsigned char raw[MPID_PKT_BUFFER_BYTES];
  MPID_SEND_CONTROL(raw, MPID_Pkt_encode(packet, raw), partner);
  return 0;
}

void MPID_RecvFlowPacket(const MPID_Packet *packet, int from) {
  MPID_Flow_credit_arrived(from, packet->flow_info);
}

void MPID_Window_wait(int dest, MPID_Window_waiter waiter) {
  // Indexed by waiter, so the order of these lines must match MPID_Window_waiter.
  static constexpr const char *kWaiting[] = {
      "[%d] S Waiting for a protocol ACK packet (in eagerb_send_short) from %d\n",
      "[%d] S Waiting for protocol ACK packet (in eagerb_send) from %d\n",
      "[%d] S Waiting for a protocol ACK packet (in rndvb isend) from %d\n",
  };
  while (MPID_pack_sent[dest] >= MPID_PKT_WINDOW) {
    if (MPID_Flow_debugging()) MPID_Debug_printf(kWaiting[waiter], MPID_MyWorldRank, dest);
    MPID_DeviceCheck(1);
  }
  // The loop leaves the count below MPID_PKT_WINDOW, so this raises it to 40 at most.
  ++MPID_pack_sent[dest];
  if (MPID_DebugFlag)
    MPID_Debug_printf("[%d].pack_sent[%d] is %d\n", MPID_MyWorldRank, dest, MPID_pack_sent[dest]);
}

void MPID_Window_count(int from) {
  // The acknowledgement goes out before this packet is counted: at 24, MPID_SendProtoAck subtracts
  // 25 to give -1, and the increment below brings the count to 0.
  if (MPID_pack_rcvd[from] == MPID_PKT_ACK_EVERY - 1) MPID_SendProtoAck(MPID_MyWorldRank, from);
  ++MPID_pack_rcvd[from];
  if (MPID_DebugFlag)
    MPID_Debug_printf("[%d].pack_rcvd[%d] is %d\n", MPID_MyWorldRank, from, MPID_pack_rcvd[from]);
}

int MPID_SendProtoAck(int own, int partner) {
  MPID_pack_rcvd[partner] -= MPID_PKT_ACK_EVERY;
  if (MPID_DebugFlag)
    MPID_Debug_printf("[%d] received %d packet(s) from %d\n", own, MPID_PKT_ACK_EVERY, partner);
  send_ack_packet(MPID_PKT_PROTO_ACK, partner);
  return 0;
}

void MPID_RecvProtoAck(const MPID_Packet *packet, int from) {
  // This is the partner's answer to an acknowledgement, so it changes no count and gets no reply.
  if (packet->mode == MPID_PKT_ACK_PROTO) {
    MPID_DEBUG("R Ack protocol");
    return;
  }
  // An acknowledgement of packets never sent would open the window beyond its size.
  if (MPID_pack_sent[from] < MPID_PKT_ACK_EVERY)
    MPID_Bad_packet(from, "acknowledges packets not sent");
  // A full window of 40 drops to 15, which leaves room for 25 more packets.
  MPID_pack_sent[from] -= MPID_PKT_ACK_EVERY;
  if (MPID_DebugFlag)
    MPID_Debug_printf("[%d] sent %d packet(s) to %d\n", MPID_MyWorldRank, MPID_PKT_ACK_EVERY, from);
  // A process that sends to itself acknowledges itself and does not answer.
  if (from != MPID_MyWorldRank) send_ack_packet(MPID_PKT_ACK_PROTO, from);
}
