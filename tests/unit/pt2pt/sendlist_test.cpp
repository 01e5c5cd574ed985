// The send list a debugger reads: the nonblocking sends not yet freed, in order of posting.
#include <gtest/gtest.h>

#include <vector>

#include "pt2pt_fixture.h"

namespace {

using Sendlist = Pt2pt;

// Follows the list as a debugger would, from the head through next. Tags can stand for entries
// because each send in the test has its own.
std::vector<int> listed_tags() {
  std::vector<int> tags;
  for (const MPIR_SendlistEntry *e = MPIR_Sendlist_head; e != nullptr; e = e->next)
    tags.push_back(e->tag);
  return tags;
}

TEST_F(Sendlist, EntriesLiveUntilTheirRequestsAreFreed) {
  // Must be set before the first send, since a send posted without it is not listed. The fixture's
  // tear-down sets it back to 0.
  MPIR_Debug_support = 1;
  int data[3] = {1, 2, 3};
  MPI_Request requests[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(MPI_Isend(&data[i], 1, MPI_INT, MPI_PROC_NULL, i + 1, MPI_COMM_WORLD, &requests[i]),
              0);
  }
  MPI_Status status;
  // All three sends are already complete, yet stay listed; this wait frees the middle one, so tags
  // 1, 2, 3 become 1, 3.
  ASSERT_EQ(MPI_Wait(&requests[1], &status), 0);
  EXPECT_EQ(listed_tags(), (std::vector{1, 3}));
  const MPIR_SendlistEntry *last = MPIR_Sendlist_head->next;
  // The tail is the address of the last next link, or of the head when the list is empty.
  EXPECT_EQ(MPIR_Sendlist_tail, &last->next);
  EXPECT_EQ(last->request, requests[2]);
  EXPECT_EQ(last->comm, MPIR_COMM_WORLD);
  EXPECT_EQ(last->dest, MPI_PROC_NULL);
  EXPECT_EQ(last->buf, &data[2]);
  EXPECT_EQ(last->length, static_cast<int>(sizeof(int)));

  ASSERT_EQ(MPI_Request_free(&requests[2]), 0);
  EXPECT_EQ(listed_tags(), std::vector{1});
  // Removing the last entry has to move the tail back to the link before it.
  EXPECT_EQ(MPIR_Sendlist_tail, &MPIR_Sendlist_head->next);
  ASSERT_EQ(MPI_Wait(&requests[0], &status), 0);
  EXPECT_EQ(MPIR_Sendlist_head, nullptr);
  EXPECT_EQ(MPIR_Sendlist_tail, &MPIR_Sendlist_head);
  EXPECT_EQ(MPIR_Sendlist_pool->ninuse, 0);
}

TEST_F(Sendlist, NothingIsListedWithoutADebugger) {
  int data = 1;
  MPI_Request request;
  ASSERT_EQ(MPI_Isend(&data, 1, MPI_INT, MPI_PROC_NULL, 1, MPI_COMM_WORLD, &request), 0);
  EXPECT_EQ(MPIR_Sendlist_head, nullptr);
  MPI_Status status;
  ASSERT_EQ(MPI_Wait(&request, &status), 0);
}

}  // namespace
