// Failures on the way: memory that runs out, ids and fields a peer gets wrong, errors met
// while waiting for something else.
#include <gtest/gtest.h>

#include <functional>

#include "device/abort.h"
#include "device/block_pool.h"
#include "device/memory.h"
#include "device/protocol.h"
#include "device/queue.h"
#include "device_fixture.h"

namespace {

// World rank 2, a partner other than the process under test (rank 1). Its eager data travels on
// message type 3, one above its rank.
constexpr int kPeer = 2;

// These two replace the hooks MPID_Heap_alloc and MPID_Block_alloc, so a test can make one kind of
// allocation fail for just the calls it wraps.
void *no_heap(std::size_t) { return nullptr; }
void *no_block(MPID_SBHeader *) { return nullptr; }

class Faults : public DeviceTest {
 protected:
  // The hooks are globals that outlive the fixture. A test that leaves early through an ASSERT
  // skips its own restore, so they are put back here, before the base class ends the device and
  // for the sake of later tests.
  void TearDown() override {
    MPID_Heap_alloc = std::malloc;
    MPID_Block_alloc = MPID_SBalloc;
    DeviceTest::TearDown();
  }

  // The length picks the protocol the peer uses: 100 bytes travel inside one short packet, 3000 as
  // a header plus data on its own type, and 130000 are only announced, with the data following
  // once the device says "ok to send". Only that last path uses send_id.
  void send(int len, int tag, const Bytes &data, uint32_t send_id = 0x40) {
    if (len < 1024) {
      short_from(kPeer, tag, data);
    } else if (len < 128000) {
      long_from(kPeer, tag, data);
    } else {
      request_from(kPeer, tag, data, send_id);
    }
  }

  // The sender's next message, on the eager data type that a lost message would have left
  // out of step, arrives whole; nothing is left in the transport.
  void expect_next_message_intact() {
    const Bytes next = pattern(2000, 55);
    Bytes buffer(2000);
    // At 2000 bytes this takes the long path, on type 3. If 3000 dropped bytes still waited there,
    // this receive would take them in place of its own.
    long_from(kPeer, 8, next);
    MPID_RecvHandle *rhandle = irecv(buffer.data(), 2000, kPeer, 8);
    EXPECT_EQ(wait(rhandle), 0);
    EXPECT_EQ(buffer, next);
    release(rhandle);
    EXPECT_EQ(fake().waiting(), 0u);
  }
};

TEST_F(Faults, AFailedSaveIsReportedByItsReceiveAndLosesNoOtherMessage) {
  for (int len : {100, 3000}) {
    SCOPED_TRACE(testing::Message() << len << " bytes");
    // A fresh device for each length, so the credit checked at the end of the round counts this
    // round's messages alone.
    start();
    // No receive is posted yet, so the step has to save the message as unexpected, and that is the
    // allocation that fails.
    MPID_Heap_alloc = no_heap;
    send(len, 1, pattern(len));
    EXPECT_EQ(MPID_Progress(0), MPI_ERR_INTERN) << "the step reports the failed save";
    MPID_Heap_alloc = std::malloc;

    Bytes buffer(static_cast<size_t>(len), 0xCD);
    int posting = 0;
    MPID_RecvHandle *rhandle = irecv(buffer.data(), len, kPeer, 1, &posting);
    MPI_Status status{};
    EXPECT_EQ(posting, MPI_ERR_INTERN);
    // wait() starts from an error of 0 of its own, so this value comes from the request and not
    // from the posting above.
    EXPECT_EQ(wait(rhandle, &status), MPI_ERR_INTERN);
    EXPECT_EQ(status.count, 0);
    EXPECT_EQ(status.MPI_ERROR, MPI_ERR_INTERN);
    EXPECT_EQ(buffer, Bytes(static_cast<size_t>(len), 0xCD)) << "no data, none invented";
    release(rhandle);
    expect_next_message_intact();
    // The dropped bytes are owed back like delivered ones.
    EXPECT_EQ(MPID_flow_info[kPeer].mem_recvd, (len < 1024 ? 0 : len) + 2000);
  }
}

TEST_F(Faults, NoUnexpectedHandleRaisesTheFailureAndConsumesTheMessage) {
  for (int len : {100, 3000, 130000}) {
    SCOPED_TRACE(testing::Message() << len << " bytes");
    start();
    // start() does not empty this list, and each round must find exactly one failure in it.
    g_raised.clear();
    MPID_Block_alloc = no_block;
    send(len, 1, pattern(len));
    EXPECT_EQ(MPID_Progress(0), MPI_ERR_INTERN);
    MPID_Block_alloc = MPID_SBalloc;
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD);
    EXPECT_EQ(g_raised[0].code, MPI_ERR_INTERN);
    EXPECT_EQ(g_raised[0].routine, "Could not dynamically allocate internal handle");
    // A half-made entry left here could be matched by a later receive.
    EXPECT_EQ(MPID_recvs.unexpected.first, nullptr);
    if (len >= 128000) {
      // The sender is answered and its data taken, so that it is not left waiting.
      ASSERT_EQ(packets_to(kPeer).size(), 1u);
      EXPECT_EQ(packets_to(kPeer)[0].mode, MPID_PKT_OK_TO_SEND);
      EXPECT_EQ(MPID_CH_active_transfers, 0);
    }
    expect_next_message_intact();
  }
}

TEST_F(Faults, AReceiveThatFindsNoQueueEntryIsNotPosted) {
  Bytes buffer(10);
  MPID_Block_alloc = no_block;
  int error = 0;
  MPID_RecvHandle *rhandle = irecv(buffer.data(), 10, kPeer, 1, &error);
  EXPECT_EQ(error, 208);
  MPID_Block_alloc = MPID_SBalloc;
  // Had the request stayed in the queue, the release below would leave the queue pointing at it.
  EXPECT_EQ(MPID_recvs.posted.first, nullptr);
  release(rhandle);
}

TEST_F(Faults, CompletePendingGoesOnAfterATruncation) {
  MPID_SendHandle *shandle = isend(pattern(130000), kPeer);
  // With 130000 bytes the send goes out as an announcement and stays pending. The first packet to
  // the peer carries the id that the answer must repeat.
  const uint32_t send_id = packets_to(kPeer)[0].send_id;
  Bytes small(10);
  MPID_RecvHandle *rhandle = irecv(small.data(), 10, 0);
  short_from(0, 1, pattern(100));         // truncated into the receive: MPI_ERR_TRUNCATE
  ok_to_send_from(kPeer, send_id, 1024);  // only then the answer the end waits for
  // The error is returned only after the pending send has finished too, as the next checks show.
  EXPECT_EQ(MPID_Complete_pending(), MPI_ERR_TRUNCATE);
  EXPECT_EQ(MPID_n_pending, 0);
  EXPECT_TRUE(shandle->hdr.is_complete);
  ASSERT_EQ(data_to(kPeer).size(), 1u);
  EXPECT_EQ(data_to(kPeer)[0].bytes, pattern(130000));
  release(shandle);
  release(rhandle);
}

TEST_F(Faults, ATestReportsOnlyItsOwnRequestsErrors) {
  MPID_SendHandle *shandle = isend(pattern(130000), kPeer);
  const uint32_t send_id = packets_to(kPeer)[0].send_id;
  Bytes small(10), other(10);
  MPID_RecvHandle *truncated = irecv(small.data(), 10, 0, 1);
  MPID_RecvHandle *mine = irecv(other.data(), 10, 3, 2);
  short_from(0, 1, pattern(100));  // another request's truncation
  short_from(3, 7, pattern(5));    // and an unexpected message
  int error = 0;
  // Two foreign packets wait, and the three rounds give the device enough steps to take both while
  // neither tested request can complete.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(MPID_SendIcomplete(shandle, &error), 0);
    EXPECT_EQ(MPID_RecvIcomplete(mine, nullptr, &error), 0);
  }
  EXPECT_EQ(error, 0);
  // Nobody tested this request; the steps made on behalf of the other two completed it.
  EXPECT_TRUE(truncated->hdr.is_complete);
  EXPECT_EQ(truncated->status.MPI_ERROR, MPI_ERR_TRUNCATE) << "kept where it belongs";

  ok_to_send_from(kPeer, send_id, 1024);
  short_from(3, 2, pattern(5));
  // The answer must already be waiting here. With no idle function set, a blocking wait on an
  // empty transport throws NeverArrives.
  MPID_SendComplete(shandle, &error);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(shandle->hdr.is_complete);
  EXPECT_EQ(wait(mine), 0);
  Bytes rest(5);
  // Tag 7 arrived before any receive matched it, so this shows that it was kept.
  MPID_RecvHandle *leftover = irecv(rest.data(), 5, 3, 7);
  EXPECT_EQ(wait(leftover), 0);
  for (MPID_RecvHandle *r : {truncated, mine, leftover}) release(r);
  release(shandle);
}

using FaultsDeathTest = Faults;

TEST_F(FaultsDeathTest, ASendIdThatNamesNoPendingSendEndsTheProcess) {
  // In this style the child runs the test again from its start up to the tested statement, so the
  // set-up before each EXPECT_EXIT happens there as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char *ack =
      "shandle is deadbeef\n\\[1\\] MPI internal Aborting program Bad address in Rendezvous "
      "send \\(ack\\)\n\\[1\\] Bad address in Rendezvous send \\(ack\\)\n";
  EXPECT_EXIT(
      {
        ok_to_send_from(kPeer, 0xdeadbeef, 1024);
        drain();
      },
      testing::ExitedWithCode(1), ack);

  // A stale id: its send has finished, the id names nothing any more.
  MPID_SendHandle *shandle = isend(pattern(130000), kPeer);
  const uint32_t send_id = packets_to(kPeer)[0].send_id;
  ok_to_send_from(kPeer, send_id, 1024);
  int error = 0;
  MPID_SendComplete(shandle, &error);
  release(shandle);
  char stale[64];
  // The parent matches this pattern against the child's output, so the send must get the same id
  // in both runs.
  std::snprintf(stale, sizeof stale, "^shandle is %x\n", send_id);
  EXPECT_EXIT(
      {
        ok_to_send_from(kPeer, send_id, 1025);
        drain();
      },
      testing::ExitedWithCode(1), stale);

  // Announcements of the process to itself name their send handles the same way.
  EXPECT_EXIT(
      {
        Bytes buffer(130000);
        irecv(buffer.data(), 130000, kSelf);
        request_from(kSelf, 1, pattern(130000), 0x123);
        drain();
      },
      testing::ExitedWithCode(1), "shandle is 123\n.*\\(irecv-self\\)\n");
  // Here the announcement is queued before the receive is posted, so the id is checked on another
  // path than above, hence the different routine name.
  EXPECT_EXIT(
      {
        Bytes buffer(130000);
        request_from(kSelf, 1, pattern(130000), 0x456);
        drain();
        irecv(buffer.data(), 130000, kSelf);
      },
      testing::ExitedWithCode(1), "shandle is 456\n.*\\(unx_start_self\\)\n");
}

TEST_F(FaultsDeathTest, FieldsAPeerGetsWrongEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char *what;
    std::function<void()> deliver;
    const char *line;
  } cases[] = {
      {"a receive id below the transfer types",
       [this] {
         // The send is real and its id valid, which leaves the receive id as the only wrong field:
         // 1023, where 1024 is accepted.
         isend(pattern(130000), kPeer);
         ok_to_send_from(kPeer, packets_to(kPeer)[0].send_id, 1023);
       },
       "\\[1\\] Bad packet from 2: receive id below the transfer types\n"},
      {"credit never taken", [this] { flow_from(kPeer, 5); },
       "\\[1\\] Bad packet from 2: credit beyond what was sent\n"},
      {"an acknowledgement of nothing", [this] { proto_ack_from(kPeer); },
       "\\[1\\] Bad packet from 2: acknowledges packets not sent\n"},
      {"a short length beyond the bytes",
       [this] {
         Bytes packet = encode(MPID_Packet{MPID_PKT_SHORT, kContext, kPeer, kSelf, kPeer, 128, 0, 1,
                                           100, 0, 0, nullptr, 0});
         // The header announces 100 bytes of data, 128 with its own 28, but only 40 of them
         // arrive.
         packet.resize(28 + 40);
         fake().deliver(0, kPeer, packet);
       },
       "\\[1\\] Bad packet from 2: short length does not match the bytes received\n"},
      {"a packet longer than any", [this] { fake().deliver(0, kPeer, Bytes(2000)); },
       "\\[1\\] Bad packet from 2: longer than a packet\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Delivery and draining happen in the child alone, so no case leaves a packet in the parent's
    // transport for the next.
    EXPECT_EXIT(
        {
          c.deliver();
          drain();
        },
        testing::ExitedWithCode(1),
        std::string(c.line) + "\\[1\\] MPI internal Aborting program Bad packet\n");
  }
}

TEST_F(FaultsDeathTest, AnEmptyProtocolSlotEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The slot is emptied inside the child, so the parent still ends an intact device in TearDown.
  EXPECT_EXIT(
      {
        MPID_devset->dev_list->short_msg->recv = nullptr;
        Bytes buffer(8);
        irecv(buffer.data(), 8, kPeer);
        short_from(kPeer, 1, pattern(8));
        drain();
      },
      testing::ExitedWithCode(1),
      "^Bad function pointer \\(dev->short->recv\\) in progress.cpp at [0-9]+\n\\[1\\] MPI "
      "internal "
      "Aborting program Bad function pointer\n\\[1\\] Bad function pointer\n$");
}

TEST_F(FaultsDeathTest, AnAbortAfterTheEndStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code is the 3 given to the abort, and the anchored pattern allows no output besides
  // that one line.
  EXPECT_EXIT(
      {
        MPID_End();
        MPID_Abort(nullptr, 3, "late", "now");
      },
      testing::ExitedWithCode(3), "^\\[1\\] late Aborting program now\n$");
}

}  // namespace
