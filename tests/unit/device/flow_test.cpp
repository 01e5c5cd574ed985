// Byte credit for eager data and the window of counted packets.
#include <gtest/gtest.h>

#include "device_fixture.h"

namespace {

using Flow = DeviceTest;
constexpr int kPeer = 2;

unsigned first_mode(const std::vector<MPID_Packet> &packets, size_t from) {
  return packets.size() > from ? packets[from].mode : 99;
}

int flow_packets(const std::vector<MPID_Packet> &packets, int *credit = nullptr) {
  int n = 0;
  for (const MPID_Packet &p : packets) {
    if (p.mode != MPID_PKT_FLOW) continue;
    ++n;
    if (credit) *credit = p.flow_info;
  }
  return n;
}

TEST_F(Flow, ASenderWithoutCreditGoesByRendezvousUntilCreditReturns) {
  start(1000);
  const Bytes data = pattern(1024);
  MPID_SendHandle *first = isend(data, kPeer);
  EXPECT_EQ(first_mode(packets_to(kPeer), 0), MPID_PKT_LONG);
  MPID_SendHandle *second = isend(data, kPeer);
  EXPECT_EQ(first_mode(packets_to(kPeer), 1), MPID_PKT_REQUEST_SEND) << "no credit left";
  flow_from(kPeer, 1024);
  drain();
  EXPECT_EQ(MPID_flow_info[kPeer].mem_use, 0);
  MPID_SendHandle *third = isend(data, kPeer);
  EXPECT_EQ(first_mode(packets_to(kPeer), 2), MPID_PKT_LONG);
  // Let the rendezvous finish so that the end has nothing pending.
  ok_to_send_from(kPeer, packets_to(kPeer)[1].send_id, 1024);
  int error = 0;
  MPID_SendComplete(second, &error);
  for (MPID_SendHandle *s : {first, second, third}) release(s);
}

TEST_F(Flow, AnExactThresholdRunIsCreditedBack) {
  // The receiver returns credit once it holds mem_thresh bytes, the amount at which the
  // sender stops: a sender that stopped exactly there is not left without credit.
  start(2048);
  Bytes a(1024), b(1024);
  MPID_RecvHandle *ra = irecv(a.data(), 1024, kPeer);
  MPID_RecvHandle *rb = irecv(b.data(), 1024, kPeer);
  long_from(kPeer, 1, pattern(1024));
  drain();
  EXPECT_EQ(flow_packets(packets_to(kPeer)), 0);
  long_from(kPeer, 1, pattern(1024));
  drain();
  // What had reached a receive when the limit was reached: the sender is below it again.
  int credit = 0;
  EXPECT_EQ(flow_packets(packets_to(kPeer), &credit), 1);
  EXPECT_EQ(credit, 1024);
  for (MPID_RecvHandle *r : {ra, rb}) {
    EXPECT_EQ(wait(r), 0);
    release(r);
  }

  // The sender's side of the same run: two messages take all the credit; once it is back,
  // eager sends go on.
  fake().sent.clear();
  MPID_SendHandle *s1 = isend(pattern(1024), 3);
  MPID_SendHandle *s2 = isend(pattern(1024), 3);
  EXPECT_EQ(MPID_flow_info[3].mem_use, 2048);
  EXPECT_FALSE(MPID_Flow_has_credit(3));
  flow_from(3, 2048);
  drain();
  MPID_SendHandle *s3 = isend(pattern(1024), 3);
  EXPECT_EQ(first_mode(packets_to(3), 2), MPID_PKT_LONG);
  for (MPID_SendHandle *s : {s1, s2, s3}) release(s);
}

// A sender at 1024 + 5000 bytes of 4096 stops sending eagerly; what it is owed must come back
// without a further eager message, which it will not send. The receives are posted before the
// data arrives, or after.
TEST_F(Flow, AMessageThatCrossesTheThresholdIsCreditedBack) {
  for (bool posted_first : {true, false}) {
    SCOPED_TRACE(posted_first ? "posted first" : "unexpected");
    start(4096);
    Bytes a(1024), b(5000);
    MPID_RecvHandle *ra = nullptr, *rb = nullptr;
    auto post = [&] {
      ra = irecv(a.data(), 1024, kPeer);
      rb = irecv(b.data(), 5000, kPeer);
    };
    if (posted_first) post();
    long_from(kPeer, 1, pattern(1024));
    long_from(kPeer, 1, pattern(5000));
    drain();
    if (!posted_first) post();
    for (MPID_RecvHandle *r : {ra, rb}) {
      EXPECT_EQ(wait(r), 0);
      release(r);
    }
    int returned = 0;
    for (const MPID_Packet &p : packets_to(kPeer))
      if (p.mode == MPID_PKT_FLOW) returned += p.flow_info;
    EXPECT_EQ(returned, 6024);
    EXPECT_EQ(MPID_flow_info[kPeer].mem_read, 0);
    EXPECT_EQ(MPID_flow_info[kPeer].mem_recvd, 0);
  }
}

TEST_F(Flow, CreditOwedRidesOnTheNextLongPacketAndTruncationLeaksNone) {
  Bytes in(5000);
  MPID_RecvHandle *rhandle = irecv(in.data(), 5000, kPeer);
  long_from(kPeer, 1, pattern(5000));
  EXPECT_EQ(wait(rhandle), 0);
  release(rhandle);
  MPID_SendHandle *shandle = isend(pattern(2000), kPeer);
  ASSERT_EQ(packets_to(kPeer).size(), 1u);
  EXPECT_EQ(packets_to(kPeer)[0].flow_info, 5000);
  EXPECT_EQ(MPID_flow_info[kPeer].mem_read, 0);
  release(shandle);

  // A message cut to 10 bytes still returns all of its 2000.
  start(2000);
  Bytes small(10);
  rhandle = irecv(small.data(), 10, kPeer);
  long_from(kPeer, 1, pattern(2000));
  EXPECT_EQ(wait(rhandle), MPI_ERR_TRUNCATE);
  int credit = 0;
  EXPECT_EQ(flow_packets(packets_to(kPeer), &credit), 1);
  EXPECT_EQ(credit, 2000);
  EXPECT_EQ(MPID_flow_info[kPeer].mem_read, 0);
  release(rhandle);
}

TEST_F(Flow, TheFortyFirstSendWaitsForTheAcknowledgement) {
  const Bytes data = pattern(8);
  for (int i = 0; i < 40; ++i) release(isend(data, kPeer));
  int turns = 0;
  fake().idle = [&] {
    ++turns;
    EXPECT_EQ(packets_to(kPeer).size(), 40u) << "the 41st went out before the acknowledgement";
    proto_ack_from(kPeer);
    return true;
  };
  release(isend(data, kPeer));
  EXPECT_EQ(turns, 1);
  const std::vector<MPID_Packet> packets = packets_to(kPeer);
  ASSERT_EQ(packets.size(), 42u);
  EXPECT_EQ(packets[40].mode, MPID_PKT_ACK_PROTO);
  EXPECT_EQ(packets[40].lrank, static_cast<unsigned>(kSelf));
  EXPECT_EQ(packets[40].to, kPeer);
  EXPECT_EQ(packets[41].mode, MPID_PKT_SHORT);
  EXPECT_EQ(MPID_pack_sent[kPeer], 16);
}

TEST_F(Flow, EveryTwentyFifthCountedPacketIsAcknowledged) {
  for (int i = 0; i < 24; ++i) short_from(0, 1, pattern(4));
  drain();
  EXPECT_TRUE(packets_to(0).empty());
  short_from(0, 1, pattern(4));
  drain();
  ASSERT_EQ(packets_to(0).size(), 1u);
  const MPID_Packet ack = packets_to(0)[0];
  EXPECT_EQ(ack.mode, MPID_PKT_PROTO_ACK);
  EXPECT_EQ(ack.lrank, static_cast<unsigned>(kSelf));
  EXPECT_EQ(ack.to, 0);
  EXPECT_EQ(fake().sent[0].bytes.size(), 28u);
  EXPECT_EQ(MPID_pack_rcvd[0], 0);

  // A process that sends to itself acknowledges itself, and does not answer its own ack.
  fake().sent.clear();
  Bytes buffer(4);
  for (int i = 0; i < 25; ++i) {
    release(isend(pattern(4), kSelf));
    MPID_RecvHandle *rhandle = irecv(buffer.data(), 4, kSelf);
    EXPECT_EQ(wait(rhandle), 0);
    release(rhandle);
  }
  drain();
  std::vector<MPID_Packet> own = packets_to(kSelf);
  ASSERT_EQ(own.size(), 26u);
  EXPECT_EQ(own[25].mode, MPID_PKT_PROTO_ACK);
  EXPECT_EQ(MPID_pack_sent[kSelf], 0);
  EXPECT_EQ(MPID_pack_rcvd[kSelf], 0);

  // Drain what the first part left unexpected.
  for (int i = 0; i < 25; ++i) {
    MPID_RecvHandle *rhandle = irecv(buffer.data(), 4, 0);
    EXPECT_EQ(wait(rhandle), 0);
    release(rhandle);
  }
}

}  // namespace
