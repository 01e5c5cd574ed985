/*
 * Checks the two receive queues, posted receives and unexpected messages, by calling the queue
 * functions directly, with no transport and no data. Both queues live in the global MPID_recvs and
 * take their entries from a pool that must exist before anything is queued. An entry refers to a
 * request by address, so the tests recognise a hit by comparing pointers. A search can remove what
 * it finds or leave it in place, and one variant posts the receive in the same call when no
 * message fits.
 */
#include "device/queue.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "device/mpid.h"
#include "device/world.h"
#include "mpi.h"
#include "mpi/pt2pt/request.h"

namespace {

// Each test gets fresh queues. The three handles are only told apart by address, so they need no
// content.
class ReceiveQueues : public ::testing::Test {
 protected:
  void SetUp() override { MPID_InitQueue(); }
  void TearDown() override { MPID_FreeQueue(); }
  MPID_RecvHandle a{}, b{}, c{};
};

// Wildcards count only on the receive's side, and there is none for the context. Each case runs in
// both orders of arrival, and both searches must agree. The second row uses the highest rank and
// tag, 2047 and 0x3fffffff.
TEST_F(ReceiveQueues, MatchesOnContextSourceAndTag) {
  // A posted receive (src, tag) on context 7 against a message (lrank, tag, context).
  const struct {
    int src, tag;                 // the receive
    int lrank, msg_tag, context;  // the message
    bool matches;
  } cases[] = {
      {3, 9, 3, 9, 7, true},
      {MPI_ANY_SOURCE, MPI_ANY_TAG, 2047, 0x3fffffff, 7, true},
      {MPI_ANY_SOURCE, 9, 0, 9, 7, true},
      {MPI_ANY_SOURCE, 9, 0, 8, 7, false},
      {3, MPI_ANY_TAG, 3, 0, 7, true},
      {3, MPI_ANY_TAG, 4, 0, 7, false},
      {3, 9, 3, 9, 8, false},  // the context must always be equal
      {MPI_ANY_SOURCE, MPI_ANY_TAG, 3, 9, 6, false},
      {0, 0, 0, 0, 7, true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(testing::Message() << "receive (" << k.src << ", " << k.tag << ") message ("
                                    << k.lrank << ", " << k.msg_tag << ", " << k.context << ")");
    // Posted first, then the message arrives.
    ASSERT_EQ(MPID_Enqueue(&MPID_recvs.posted, k.src, k.tag, 7, &a), 0);
    MPID_RecvHandle *found = nullptr;
    // The 1 asks for removal, so a hit leaves the queue empty.
    MPID_Search_posted_queue(k.lrank, k.msg_tag, k.context, 1, &found);
    EXPECT_EQ(found, k.matches ? &a : nullptr);
    // A miss leaves the entry queued. It is taken out by hand, or the next case would find it.
    if (!k.matches) {
      EXPECT_EQ(MPID_Dequeue(&MPID_recvs.posted, &a), 0);
    }
    EXPECT_EQ(MPID_recvs.posted.first, nullptr);

    // The message first, then the receive looks for it.
    ASSERT_EQ(MPID_Enqueue(&MPID_recvs.unexpected, k.lrank, k.msg_tag, k.context, &b), 0);
    found = nullptr;
    MPID_Search_unexpected_queue(k.src, k.tag, 7, 1, &found);
    EXPECT_EQ(found, k.matches ? &b : nullptr);
    if (!k.matches) {
      EXPECT_EQ(MPID_Dequeue(&MPID_recvs.unexpected, &b), 0);
    }
    EXPECT_EQ(MPID_recvs.unexpected.first, nullptr);
  }
}

// Order of arrival decides, not how exact a match is: the wildcard receive a was posted before the
// exact b and gets the first message.
TEST_F(ReceiveQueues, TheOldestCandidateWinsOnBothSides) {
  MPID_Enqueue(&MPID_recvs.posted, MPI_ANY_SOURCE, MPI_ANY_TAG, 7, &a);
  MPID_Enqueue(&MPID_recvs.posted, 3, 9, 7, &b);
  MPID_RecvHandle *found = nullptr;
  MPID_Search_posted_queue(3, 9, 7, 1, &found);
  EXPECT_EQ(found, &a);
  MPID_Search_posted_queue(3, 9, 7, 1, &found);
  EXPECT_EQ(found, &b);
  MPID_Search_posted_queue(3, 9, 7, 1, &found);
  EXPECT_EQ(found, nullptr);

  MPID_Enqueue(&MPID_recvs.unexpected, 3, 9, 7, &a);
  MPID_Enqueue(&MPID_recvs.unexpected, 4, 9, 7, &b);
  MPID_Enqueue(&MPID_recvs.unexpected, 3, 9, 7, &c);
  MPID_Search_unexpected_queue(MPI_ANY_SOURCE, 9, 7, 0, &found);
  EXPECT_EQ(found, &a) << "a search without removal";
  // The handle to post may be null here because a message is sure to be found. The next call skips
  // b, which came from source 4, and takes c.
  MPID_Search_unexpected_queue_and_post(3, 9, 7, nullptr, &found);
  EXPECT_EQ(found, &a);
  MPID_Search_unexpected_queue_and_post(3, 9, 7, nullptr, &found);
  EXPECT_EQ(found, &c);
  // Nothing left for source 3: the receive is posted, at the end of the posted queue.
  MPID_RecvHandle posted{};
  EXPECT_EQ(MPID_Search_unexpected_queue_and_post(3, 9, 7, &posted, &found), 0);
  EXPECT_EQ(found, nullptr);
  ASSERT_NE(MPID_recvs.posted.first, nullptr);
  EXPECT_EQ(MPID_recvs.posted.first->request, &posted);
  // lastp holds the address of the link where the next entry goes: the last entry's next field, or
  // first when the queue is empty.
  EXPECT_EQ(MPID_recvs.posted.lastp, &MPID_recvs.posted.first->next);
}

TEST_F(ReceiveQueues, DequeueRemovesOneEntryAndKeepsTheTailRight) {
  MPID_Enqueue(&MPID_recvs.posted, 1, 1, 7, &a);
  MPID_Enqueue(&MPID_recvs.posted, 2, 2, 7, &b);
  // c was never queued, so removing it is an error and leaves a and b in place.
  EXPECT_EQ(MPID_Dequeue(&MPID_recvs.posted, &c), MPI_ERR_INTERN);
  EXPECT_EQ(MPID_Dequeue(&MPID_recvs.posted, &b), 0);
  // Removing the last entry must move lastp back to a's link. Otherwise the next append would
  // write into the removed entry and c would be lost from the queue.
  EXPECT_EQ(MPID_recvs.posted.lastp, &MPID_recvs.posted.first->next);
  MPID_Enqueue(&MPID_recvs.posted, 3, 3, 7, &c);  // appended where b was
  MPID_RecvHandle *found = nullptr;
  MPID_Search_posted_queue(3, 3, 7, 1, &found);
  EXPECT_EQ(found, &c);
  EXPECT_EQ(MPID_Dequeue(&MPID_recvs.posted, &a), 0);
  EXPECT_EQ(MPID_recvs.posted.lastp, &MPID_recvs.posted.first);

  // TearDown calls MPID_FreeQueue once more after this, so a second call has to be accepted.
  MPID_FreeQueue();  // no entry pool: nothing can be posted
  EXPECT_EQ(MPID_Enqueue(&MPID_recvs.posted, 1, 1, 7, &a), 208);
  EXPECT_EQ(MPID_recvs.posted.first, nullptr);
}

// The heading belongs to a queue with entries, so two empty queues print nothing at all. Wildcards
// are printed by name.
TEST_F(ReceiveQueues, DumpsBothQueuesAndNothingWhenEmpty) {
  MPID_MyWorldRank = 3;
  OutputCapture empty(1);
  MPID_Dump_queues();
  EXPECT_EQ(empty.finish(), "");

  MPID_Enqueue(&MPID_recvs.unexpected, 2, 40, 7, &a);
  MPID_Enqueue(&MPID_recvs.posted, MPI_ANY_SOURCE, MPI_ANY_TAG, 9, &b);
  MPID_Enqueue(&MPID_recvs.posted, 0, 5, 9, &c);
  OutputCapture both(1);
  MPID_Dump_queues();
  EXPECT_EQ(both.finish(),
            "[3] Unexpected queue:\n"
            "[3] context_id = 7, tag = 40, src = 2\n"
            "[3] Posted receive queue:\n"
            "[3] context_id = 9, tag = MPI_ANY_TAG, src = MPI_ANY_SOURCE\n"
            "[3] context_id = 9, tag = 5, src = 0\n");
  // The rank is a global that other tests' output depends on, so it goes back to 0.
  MPID_MyWorldRank = 0;
}

}  // namespace
