// The three protocols end to end on the scripted transport: what goes on the wire for each
// length, the rendezvous exchange, synchronous sends and messages to the process itself.
#include <gtest/gtest.h>

#include <cstring>

#include "device_fixture.h"

namespace {

using Protocols = DeviceTest;
constexpr int kPeer = 2;

// The lengths sit on both sides of each limit: 1023 is the last to travel inside the packet (28 +
// 1023 = 1051 bytes), and 128000 is the first to wait for the receiver's answer.
TEST_F(Protocols, TheLengthChoosesThePacketAndTheDataMessages) {
  const struct {
    int len;
    unsigned mode;
    int packet_bytes;
    int data_type;  // of the message that carries the data; 0: inside the packet
  } cases[] = {
      {0, MPID_PKT_SHORT, 28, 0},
      {1023, MPID_PKT_SHORT, 1051, 0},
      {1024, MPID_PKT_LONG, 28, kSelf + 1},
      {127999, MPID_PKT_LONG, 28, kSelf + 1},
      {128000, MPID_PKT_REQUEST_SEND, 36, 1024},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.len << " bytes");
    // The checks below read sent[0] and expect exactly one packet, so each length needs a start
    // with nothing left from the one before.
    start();
    const Bytes data = pattern(c.len, 3);
    MPID_SendHandle *shandle = isend(data, kPeer, 44);
    ASSERT_EQ(packets_to(kPeer).size(), 1u);
    const Message &sent = fake().sent[0];
    EXPECT_EQ(sent.type, 0);
    ASSERT_EQ(static_cast<int>(sent.bytes.size()), c.packet_bytes);
    const MPID_Packet p = decode(sent);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.context_id, static_cast<unsigned>(kContext));
    EXPECT_EQ(p.lrank, static_cast<unsigned>(kSelf));
    EXPECT_EQ(p.to, kPeer);
    EXPECT_EQ(p.src, kSelf);
    EXPECT_EQ(p.tag, 44);
    EXPECT_EQ(p.len, c.len);
    // For this first send, seqnum counts header and data together, 1024 bytes giving 1052. A
    // rendezvous announcement counts only its own 36 bytes, as its data is not on the way yet.
    EXPECT_EQ(p.seqnum, c.mode == MPID_PKT_REQUEST_SEND ? 36 : 28 + c.len);
    if (c.mode == MPID_PKT_SHORT) {
      EXPECT_EQ(Bytes(sent.bytes.begin() + 28, sent.bytes.end()), data);
      EXPECT_TRUE(shandle->hdr.is_complete);
    } else if (c.mode == MPID_PKT_LONG) {
      EXPECT_EQ(p.flow_info, 0);
      // The data follows its header at once as a second message, without waiting for the receiver,
      // so the send is already complete.
      ASSERT_EQ(fake().sent.size(), 2u);
      EXPECT_EQ(fake().sent[1].type, c.data_type);
      EXPECT_EQ(fake().sent[1].peer, kPeer);
      EXPECT_EQ(fake().sent[1].bytes, data);
      EXPECT_TRUE(shandle->hdr.is_complete);
    } else {
      // The data waits for the receiver's "ok to send", which names its transport type.
      EXPECT_NE(p.send_id, 0u);
      EXPECT_EQ(fake().sent.size(), 1u);
      EXPECT_FALSE(shandle->hdr.is_complete);
      // The open rendezvous is counted as pending until its data has gone; completing the send
      // brings the count back to 0.
      EXPECT_EQ(MPID_n_pending, 1);
      ok_to_send_from(kPeer, p.send_id, c.data_type);
      int error = 0;
      MPID_SendComplete(shandle, &error);
      EXPECT_EQ(error, 0);
      ASSERT_EQ(fake().sent.size(), 2u);
      EXPECT_EQ(fake().sent[1].type, c.data_type);
      EXPECT_EQ(fake().sent[1].bytes, data);
      EXPECT_EQ(MPID_n_pending, 0);
    }
    release(shandle);
  }
}

TEST_F(Protocols, ARendezvousReceiveAsksForTheDataWithAFreshTransferType) {
  const Bytes data = pattern(128000, 1);
  Bytes buffer(128000);
  MPID_RecvHandle *rhandle = irecv(buffer.data(), 128000, kPeer, 9);
  // 0x51 is the sender's id for this message. The answer has to return it unchanged, since it is
  // how the sender finds its send again.
  request_from(kPeer, 9, data, 0x51);
  drain();

  // Exactly one packet back, the "ok to send", word by word.
  ASSERT_EQ(fake().sent.size(), 1u);
  const Message &ok = fake().sent[0];
  EXPECT_EQ(ok.type, 0);
  EXPECT_EQ(ok.peer, kPeer);
  // Only mode and lrank are set in the first word; the context bits between them stay 0.
  const uint32_t word0 = MPID_PKT_OK_TO_SEND | uint32_t{kSelf} << 21;
  // After the first word come to, src, seqnum (32, the packet's own size), flow_info, the send id
  // in the tag's place, len, and last the transfer type the data must use.
  const uint32_t expected[] = {word0, kPeer, kSelf, 32, 0, 0x51, 0, 1024};
  ASSERT_EQ(ok.bytes.size(), sizeof expected);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(MPID_Pkt_get_word(ok.bytes.data(), 4 * i), expected[i]) << i;
  // Handling the announcement only sends the answer; the data is taken in during the wait below.
  EXPECT_FALSE(rhandle->hdr.is_complete);

  MPI_Status status{};
  EXPECT_EQ(wait(rhandle, &status), 0);
  EXPECT_EQ(buffer, data);
  EXPECT_EQ(status.count, 128000);
  EXPECT_EQ(status.MPI_SOURCE, kPeer);
  EXPECT_EQ(status.MPI_TAG, 9);
  EXPECT_EQ(fake().waiting(), 0u);
  release(rhandle);
}

// Two rendezvous receives open at once must get different transfer types, or their data messages
// could be mixed up. The counter goes back as transfers end: to 1025 after rb, to 1024 after ra,
// and the third receive then gets 1024 again.
TEST_F(Protocols, TransferTypesInUseAreNeverNamedTwice) {
  const Bytes first = pattern(130000, 1), second = pattern(130000, 2), third = pattern(130000, 3);
  Bytes a(130000), b(130000), c(130000);
  MPID_RecvHandle *ra = irecv(a.data(), 130000, kPeer, 1);
  MPID_RecvHandle *rb = irecv(b.data(), 130000, 3, 1);
  request_from(kPeer, 1, first, 0x10);
  request_from(3, 1, second, 0x20);
  drain();
  EXPECT_EQ(ra->recv_id, 1024);
  EXPECT_EQ(rb->recv_id, 1025);
  EXPECT_EQ(wait(rb), 0);  // the newer one ends first: the counter winds back over it
  EXPECT_EQ(MPID_CH_next_transfer, 1025);
  EXPECT_EQ(wait(ra), 0);
  EXPECT_EQ(MPID_CH_next_transfer, 1024) << "no transfer left";
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, second);

  MPID_RecvHandle *rc = irecv(c.data(), 130000, kPeer, 1);
  request_from(kPeer, 1, third, 0x30);
  drain();
  EXPECT_EQ(rc->recv_id, 1024);
  EXPECT_EQ(wait(rc), 0);
  EXPECT_EQ(c, third);
  for (MPID_RecvHandle *r : {ra, rb, rc}) release(r);
}

// While one receive waits for its rendezvous data, a short message for another receive comes in.
// The wait has to handle that packet as well as its own data.
TEST_F(Protocols, TheWaitForRendezvousDataSleepsAndHandlesPacketsMeanwhile) {
  Bytes big(130000), small(4);
  MPID_RecvHandle *rhandle = irecv(big.data(), 130000, 3, 1);
  MPID_RecvHandle *other = irecv(small.data(), 4, 0, 2);
  // Only the announcement is sent here. The drain that follows gives rhandle the recv_id under
  // which the data is delivered later.
  announce_from(3, 1, 130000, 0x5);  // answered below, by hand
  drain();
  // The wait blocks in the transport: its partners' turns come only from there.
  int turns = 0;
  // The first turn brings the unrelated short message, the second the awaited data. Exactly two
  // turns show that the wait went back to the transport after the first and stopped after the
  // second.
  fake().idle = [&] {
    if (++turns == 1) {
      short_from(0, 2, pattern(4));
    } else {
      fake().deliver(rhandle->recv_id, 3, pattern(130000, 4));
    }
    return true;
  };
  EXPECT_EQ(wait(rhandle), 0);
  EXPECT_EQ(turns, 2);
  EXPECT_TRUE(other->hdr.is_complete) << "the packet that came meanwhile was handled";
  EXPECT_EQ(big, pattern(130000, 4));
  EXPECT_EQ(small, pattern(4));
  release(rhandle);
  release(other);
}

// One byte would fit in a short packet, but a short send completes at once. A synchronous send
// must wait for the matching receive, so it uses the rendezvous whatever its length.
TEST_F(Protocols, ASynchronousSendOfOneByteWaitsForTheReceive) {
  const Bytes one = {0x5a};
  // To a partner: complete only once its "ok to send" has come and the byte has gone.
  MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
  int error = 0;
  MPID_IssendContig(nullptr, const_cast<unsigned char *>(one.data()), 1, kSelf, 3, kContext, kPeer,
                    shandle, &error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(packets_to(kPeer).size(), 1u);
  const MPID_Packet announcement = packets_to(kPeer)[0];
  EXPECT_EQ(announcement.mode, MPID_PKT_REQUEST_SEND);
  // Polling alone must not complete the send, however often it is repeated.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MPID_SendIcomplete(shandle, &error), 0);
  ok_to_send_from(kPeer, announcement.send_id, 1024);
  // This one poll handles the "ok to send", sends the byte and reports completion.
  EXPECT_EQ(MPID_SendIcomplete(shandle, &error), 1);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(data_to(kPeer).size(), 1u);
  EXPECT_EQ(data_to(kPeer)[0].bytes, one);
  release(shandle);

  // To itself: complete when the receive is posted, with no "ok to send" and no data message.
  fake().sent.clear();
  shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
  MPID_IssendContig(nullptr, const_cast<unsigned char *>(one.data()), 1, kSelf, 3, kContext, kSelf,
                    shandle, &error);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MPID_SendIcomplete(shandle, &error), 0);
  unsigned char byte = 0;
  MPID_RecvHandle *rhandle = irecv(&byte, 1, kSelf, 3);
  // Checked before any wait: posting the receive is itself what completes the send.
  EXPECT_TRUE(shandle->hdr.is_complete);
  EXPECT_EQ(wait(rhandle), 0);
  EXPECT_EQ(byte, 0x5a);
  ASSERT_EQ(fake().sent.size(), 1u);
  EXPECT_EQ(decode(fake().sent[0]).mode, MPID_PKT_REQUEST_SEND);
  release(shandle);
  release(rhandle);
}

// The three lengths take the three protocols: 100 travels in the packet, 5000 as eager data,
// 130000 by rendezvous. Each runs with the receive posted before the send and after it.
TEST_F(Protocols, ASendToItselfArrivesWhetherTheReceiveComesFirstOrLast) {
  for (int len : {100, 5000, 130000}) {
    for (bool receive_first : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << len << " bytes, receive " << (receive_first ? "first" : "last"));
      start();
      const Bytes data = pattern(len, len);
      Bytes buffer(static_cast<size_t>(len));
      MPID_RecvHandle *rhandle = nullptr;
      if (receive_first) rhandle = irecv(buffer.data(), len, kSelf, 5);
      MPID_SendHandle *shandle = isend(data, kSelf, 5);
      if (!receive_first) {
        drain();  // the packet finds no receive: unexpected
        rhandle = irecv(buffer.data(), len, kSelf, 5);
      }
      MPI_Status status{};
      EXPECT_EQ(wait(rhandle, &status), 0);
      int error = 0;
      MPID_SendComplete(shandle, &error);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(buffer, data);
      EXPECT_EQ(status.count, len);
      EXPECT_EQ(status.MPI_SOURCE, kSelf);
      // A rendezvous to itself copies directly: its announcement is all that travels.
      if (len >= 128000) {
        ASSERT_EQ(fake().sent.size(), 1u);
        EXPECT_EQ(decode(fake().sent[0]).mode, MPID_PKT_REQUEST_SEND);
      }
      // Nothing may stay behind in the transport, whichever side came first.
      EXPECT_EQ(fake().waiting(), 0u);
      EXPECT_EQ(MPID_n_pending, 0);
      release(shandle);
      release(rhandle);
    }
  }
}

TEST_F(Protocols, ProbesSeeAnUnexpectedMessageWithoutTakingIt) {
  long_from(kPeer, 12, pattern(3000));
  request_from(3, 13, pattern(200000), 0x77);
  // The second round must see the same messages as the first, which shows that a probe removes
  // nothing.
  for (int round = 0; round < 2; ++round) {
    int flag = 0, error = 0;
    MPI_Status status{};
    MPID_Iprobe(nullptr, 12, kContext, kPeer, &flag, &error, &status);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(status.count, 3000);
    EXPECT_EQ(status.MPI_TAG, 12);
    MPID_Iprobe(nullptr, MPI_ANY_TAG, kContext, 3, &flag, &error, &status);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(status.count, 200000) << "a rendezvous message's full length";
    EXPECT_EQ(status.MPI_SOURCE, 3);
  }
  // flag starts at 1, so the 0 expected below must come from the probe. Source and tag fit; only
  // the context differs.
  int flag = 1, error = 0;
  MPID_Iprobe(nullptr, 12, kContext + 1, kPeer, &flag, &error, nullptr);
  EXPECT_EQ(flag, 0);

  // A blocking probe runs progress until a matching message is there.
  int turns = 0;
  // The message arrives on the third turn, and the probe must end there. The callback returns
  // false from the fifth turn on, so that a probe that misses the message shows up in the turn
  // count.
  fake().idle = [&] {
    if (++turns == 3) short_from(0, 99, pattern(10));
    return turns < 5;
  };
  MPI_Status status{};
  MPID_Probe(nullptr, 99, kContext, 0, &error, &status);
  EXPECT_EQ(status.count, 10);
  EXPECT_EQ(turns, 3);

  // Everything probed is still there to be received.
  Bytes a(3000), b(200000), c(10);
  // Each receive names its own source and tag, so the three can be posted together and still take
  // the right message.
  MPID_RecvHandle *handles[] = {irecv(a.data(), 3000, kPeer, 12), irecv(b.data(), 200000, 3, 13),
                                irecv(c.data(), 10, 0, 99)};
  for (MPID_RecvHandle *h : handles) {
    EXPECT_EQ(wait(h), 0);
    release(h);
  }
  EXPECT_EQ(b, pattern(200000));
}

}  // namespace
