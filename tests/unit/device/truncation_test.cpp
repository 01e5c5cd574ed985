// A message longer than its receive, in every protocol, posted first or unexpected: the
// receive gets the first bytes and MPI_ERR_TRUNCATE, nothing beyond its buffer is touched, and the
// message leaves the transport whole, so that the sender's next message arrives intact.
#include <gtest/gtest.h>

#include "device_fixture.h"

namespace {

using Truncation = DeviceTest;
constexpr int kPeer = 2;
// Bytes kept on each side of a receive buffer to show writes outside it.
constexpr int kGuard = 32;

// Each protocol meets a buffer of half its length, one of its exact length and one of no bytes.
// The exact fit must give no error.
TEST_F(Truncation, DeliversTheFirstBytesAndKeepsTheNextMessageIntact) {
  const struct {
    const char *protocol;
    int len;
  } protocols[] = {{"short", 100}, {"eager", 5000}, {"rendezvous", 130000}};
  for (const auto &proto : protocols) {
    for (bool posted_first : {true, false}) {
      for (int capacity : {proto.len / 2, proto.len, 0}) {
        SCOPED_TRACE(testing::Message()
                     << proto.protocol << ", " << (posted_first ? "posted first" : "unexpected")
                     << ", capacity " << capacity);
        start();
        const Bytes data = pattern(proto.len, capacity);
        // For 100 bytes into 50 this makes 32 + 50 + 32 = 114 bytes. With capacity 0 the buffer
        // starts at the rear guard, so even one byte written would show.
        Bytes memory(kGuard + capacity + kGuard, 0xAB);
        std::fill(memory.begin() + kGuard, memory.end() - kGuard, 0xCD);
        // Picks the packet kind by the limits the device itself uses, 1024 and 128000 bytes.
        auto send = [&] {
          if (proto.len < 1024) {
            short_from(kPeer, 4, data);
          } else if (proto.len < 128000) {
            long_from(kPeer, 4, data);
          } else {
            request_from(kPeer, 4, data, 0x99);
          }
        };
        MPID_RecvHandle *rhandle = nullptr;
        int posting_error = 0;
        if (posted_first) {
          rhandle = irecv(memory.data() + kGuard, capacity, kPeer, 4, &posting_error);
          send();
        } else {
          send();
          // The message must be taken in before the receive is posted, so that it is really
          // unexpected.
          drain();
          rhandle = irecv(memory.data() + kGuard, capacity, kPeer, 4, &posting_error);
        }
        MPI_Status status{};
        const int error = wait(rhandle, &status);
        const bool cut = capacity < proto.len;
        EXPECT_EQ(error, cut ? MPI_ERR_TRUNCATE : 0);
        EXPECT_EQ(status.MPI_ERROR, error);
        // The count is what was delivered, not what was sent: 50 for a message of 100 into 50
        // bytes.
        EXPECT_EQ(status.count, cut ? capacity : proto.len);
        EXPECT_EQ(status.MPI_SOURCE, kPeer);
        EXPECT_EQ(status.MPI_TAG, 4);
        // Posted first, the truncation is found later: the posting itself succeeds.
        EXPECT_EQ(posting_error, cut && !posted_first ? MPI_ERR_TRUNCATE : 0);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + capacity, memory.begin() + kGuard));
        for (int i = 0; i < kGuard; ++i) {
          ASSERT_EQ(memory[i], 0xAB) << "guard before, " << i;
          ASSERT_EQ(memory[kGuard + capacity + i], 0xAB) << "guard after, " << i;
        }
        release(rhandle);

        // The next message from the same sender, on the same eager data type.
        const Bytes next = pattern(2000, 77);
        Bytes buffer(2000);
        long_from(kPeer, 4, next);
        rhandle = irecv(buffer.data(), 2000, kPeer, 4);
        EXPECT_EQ(wait(rhandle), 0);
        EXPECT_EQ(buffer, next);
        release(rhandle);
        EXPECT_EQ(fake().waiting(), 0u) << "a message stayed in the transport";
        // A cut rendezvous must also give its transfer type back.
        EXPECT_EQ(MPID_CH_active_transfers, 0);
      }
    }
  }
}

// Here the data is copied straight from the send's buffer to the receive's, so the copy itself has
// to stop at the receive's 1000 bytes out of 130000.
TEST_F(Truncation, ARendezvousToItselfCopiesNoMoreThanTheBuffer) {
  for (bool posted_first : {true, false}) {
    SCOPED_TRACE(posted_first ? "posted first" : "announced first");
    start();
    const Bytes data = pattern(130000);
    Bytes memory(kGuard + 1000 + kGuard, 0xAB);
    MPID_RecvHandle *rhandle = nullptr;
    int posting_error = 0;
    if (posted_first) rhandle = irecv(memory.data() + kGuard, 1000, kSelf, 4);
    MPID_SendHandle *shandle = isend(data, kSelf, 4);
    if (!posted_first) {
      drain();
      rhandle = irecv(memory.data() + kGuard, 1000, kSelf, 4, &posting_error);
      EXPECT_EQ(posting_error, MPI_ERR_TRUNCATE);
    }
    MPI_Status status{};
    EXPECT_EQ(wait(rhandle, &status), MPI_ERR_TRUNCATE);
    EXPECT_EQ(status.count, 1000);
    // The error belongs to the receive alone; the send still completes and is no longer pending.
    EXPECT_TRUE(shandle->hdr.is_complete);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, memory.begin() + kGuard));
    for (int i = 0; i < kGuard; ++i) {
      ASSERT_EQ(memory[i], 0xAB) << "guard before, " << i;
      ASSERT_EQ(memory[kGuard + 1000 + i], 0xAB) << "guard after, " << i;
    }
    EXPECT_EQ(MPID_n_pending, 0);
    release(shandle);
    release(rhandle);
  }
}

}  // namespace
