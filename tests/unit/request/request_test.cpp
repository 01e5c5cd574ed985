/*
 * Checks how request records leave and re-enter the two device pools, and what two status helpers
 * write. The fixture creates both pools for each test and destroys them afterwards, so the block
 * counts start from known values. Several tests first fill a block with a marker byte and free it;
 * the request allocated next reuses that block, and the marker shows which bytes the allocation
 * cleared. The others follow the counters through growth and release, and check that a released
 * request is no longer valid and has lost its Fortran handle.
 */
#include "mpi/pt2pt/request.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/block_pool.h"
#include "mpi/core/handle_table.h"
#include "mpi/env/startup.h"
#include "mpi/pt2pt/status.h"

namespace {

class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    MPIR_Device_hooks_install();
    ASSERT_TRUE(MPID_Request_pools_create());
  }
  void TearDown() override { MPID_Request_pools_destroy(); }
};

// A block that held a request of the same direction before, every byte of it set.
template <typename Persistent>
void dirty_next_block(MPID_SBHeader *pool) {
  // Relies on the pool handing out the block freed last. With another order the new request would
  // get a different block, and the search for 0x5a in its extension would fail.
  void *block = MPID_SBalloc(pool);
  std::memset(block, 0x5a, sizeof(Persistent));
  MPID_SBfree(pool, block);
}

// The part that sends and receives have in common. A reference count of 1 means that one release
// is enough to give the block back.
void expect_fresh_header(const MPIR_Request &header, MPIR_Request_kind kind) {
  EXPECT_EQ(header.kind, kind);
  EXPECT_EQ(header.cookie, MPIR_REQUEST_COOKIE);
  EXPECT_TRUE(MPIR_Request_is_valid(&header));
  EXPECT_EQ(header.is_complete, 0);
  EXPECT_EQ(header.fortran_index, 0);
  EXPECT_EQ(header.ref_count, 1);
}

bool all_bytes(const void *p, std::size_t n, unsigned char value) {
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<const unsigned char *>(p)[i] != value) return false;
  return true;
}

TEST_F(Requests, PoolsHoldThePersistentRecords) {
  // Plain and persistent requests of one direction share a pool, so each block has to be large
  // enough for the longer, persistent record.
  EXPECT_GE(MPID_SendHandle_pool->size, sizeof(MPIR_PersistentSendRequest));
  EXPECT_GE(MPID_RecvHandle_pool->size, sizeof(MPIR_PersistentRecvRequest));
  EXPECT_EQ(MPID_SendHandle_pool->nfree, 100);
  EXPECT_EQ(MPID_RecvHandle_pool->nfree, 100);
}

TEST_F(Requests, NewSendRequestHasAClearHeaderAndDeviceFields) {
  for (MPIR_Request_kind kind : {MPIR_REQ_SEND, MPIR_REQ_PSEND}) {
    dirty_next_block<MPIR_PersistentSendRequest>(MPID_SendHandle_pool);
    MPID_SendHandle *send = MPIR_Send_request_new(kind);
    ASSERT_NE(send, nullptr);
    expect_fresh_header(send->hdr, kind);
    EXPECT_EQ(send->start, nullptr);
    EXPECT_EQ(send->bytes_as_contig, 0);
    EXPECT_EQ(send->test, nullptr);
    EXPECT_EQ(send->wait, nullptr);
    EXPECT_EQ(send->finish, nullptr);
    EXPECT_EQ(send->bsend_block, nullptr);
    // The persistent binding sets its extension itself.
    auto *persistent = reinterpret_cast<MPIR_PersistentSendRequest *>(send);
    // From active to the end of the record the marker must survive: allocation clears the plain
    // handle and nothing behind it. Code that makes a persistent request therefore has to set
    // every field of the extension. The range can be read for a plain send too, because the block
    // has the persistent size.
    EXPECT_TRUE(all_bytes(
        &persistent->active,
        sizeof(MPIR_PersistentSendRequest) - offsetof(MPIR_PersistentSendRequest, active), 0x5a));
    MPI_Request request = &send->hdr;
    MPIR_Request_release(&request);
  }
}

TEST_F(Requests, NewReceiveRequestHasAClearStatusAndDeviceFields) {
  for (MPIR_Request_kind kind : {MPIR_REQ_RECV, MPIR_REQ_PRECV}) {
    dirty_next_block<MPIR_PersistentRecvRequest>(MPID_RecvHandle_pool);
    MPID_RecvHandle *recv = MPIR_Recv_request_new(kind);
    ASSERT_NE(recv, nullptr);
    expect_fresh_header(recv->hdr, kind);
    const MPI_Status zero{};
    EXPECT_EQ(std::memcmp(&recv->status, &zero, sizeof zero), 0);
    // Covers everything from buf to the end of the handle, so a field added there is checked
    // without a change to this test.
    EXPECT_TRUE(all_bytes(&recv->buf, sizeof(MPID_RecvHandle) - offsetof(MPID_RecvHandle, buf), 0));
    EXPECT_EQ(recv->finish, nullptr);
    MPI_Request request = &recv->hdr;
    MPIR_Request_release(&request);
  }
}

TEST_F(Requests, TheHundredAndFirstRequestGrowsThePoolOnce) {
  MPI_Request requests[101];
  for (int i = 0; i < 100; ++i) requests[i] = &MPIR_Send_request_new(MPIR_REQ_SEND)->hdr;
  EXPECT_EQ(MPID_SendHandle_pool->nfree, 0);
  // The pool is empty at this point, so this call adds another 100 blocks and takes one: 99 stay
  // free and 101 are in use.
  MPID_SendHandle *extra = MPIR_Send_request_new(MPIR_REQ_SEND);
  ASSERT_NE(extra, nullptr);
  requests[100] = &extra->hdr;
  EXPECT_EQ(MPID_SendHandle_pool->nfree, 99);
  EXPECT_EQ(MPID_SendHandle_pool->ninuse, 101);
  // Iterates by reference because the release sets the handle it is given to null.
  for (MPI_Request &r : requests) MPIR_Request_release(&r);
  EXPECT_EQ(MPID_SendHandle_pool->ninuse, 0);
  EXPECT_EQ(MPID_RecvHandle_pool->ninuse, 0);
}

TEST_F(Requests, AReleasedRequestFailsTheValidityTest) {
  const struct {
    MPIR_Request_kind kind;
    MPID_SBHeader *const *pool;
  } cases[] = {{MPIR_REQ_SEND, &MPID_SendHandle_pool},
               {MPIR_REQ_PSEND, &MPID_SendHandle_pool},
               {MPIR_REQ_RECV, &MPID_RecvHandle_pool},
               {MPIR_REQ_PRECV, &MPID_RecvHandle_pool}};
  for (const auto &c : cases) {
    const bool send = c.kind == MPIR_REQ_SEND || c.kind == MPIR_REQ_PSEND;
    // A second pointer to the request, since the release clears the handle passed to it. The block
    // returns to the pool rather than to the system, so its header can still be read to see that
    // it no longer counts as valid.
    MPIR_Request *stale =
        send ? &MPIR_Send_request_new(c.kind)->hdr : &MPIR_Recv_request_new(c.kind)->hdr;
    const int free_before = (*c.pool)->nfree;
    MPI_Request request = stale;
    MPIR_Request_release(&request);
    EXPECT_EQ(request, nullptr);
    EXPECT_FALSE(MPIR_Request_is_valid(stale)) << "kind " << c.kind;
    EXPECT_EQ((*c.pool)->nfree, free_before + 1) << "kind " << c.kind;
  }
}

TEST_F(Requests, ReleaseGivesBackTheFortranHandle) {
  MPID_RecvHandle *recv = MPIR_Recv_request_new(MPIR_REQ_RECV);
  const int handle = MPIR_FromPointer(recv);
  ASSERT_NE(handle, 0);
  // A fresh request has 0 here, for no handle; storing the number is what lets the release find
  // and remove the table entry.
  recv->hdr.fortran_index = handle;
  MPI_Request request = &recv->hdr;
  MPIR_Request_release(&request);
  EXPECT_EQ(MPIR_ToPointer(handle), nullptr);
  // The handle is free again: the next object gets it.
  int object;
  EXPECT_EQ(MPIR_FromPointer(&object), handle);
  // The fixture does not reset the handle table, so the entry is removed by hand before object
  // goes out of scope.
  MPIR_RmPointer(handle);
}

// Needs no pools, so it runs without the fixture.
TEST(Status, FixedValues) {
  const MPI_Status before = {77, 5, 9, 14, 1234};
  MPI_Status empty = before, proc_null = before;
  MPIR_Status_set_empty(&empty);
  MPIR_Status_set_proc_null(&proc_null);
  // The expected values are plain numbers, which pins the constants themselves. The empty status
  // writes four fields, turning the error 14 into 0; the null-process status writes three and
  // leaves 14. Neither touches the 1234 in extra.
  const struct {
    const MPI_Status &got;
    MPI_Status want;
  } cases[] = {{empty, {0, -2, -1, 0, 1234}}, {proc_null, {0, -1, -1, 14, 1234}}};
  for (const auto &c : cases) {
    EXPECT_EQ(c.got.count, c.want.count);
    EXPECT_EQ(c.got.MPI_SOURCE, c.want.MPI_SOURCE);
    EXPECT_EQ(c.got.MPI_TAG, c.want.MPI_TAG);
    EXPECT_EQ(c.got.MPI_ERROR, c.want.MPI_ERROR);
    EXPECT_EQ(c.got.extra, c.want.extra);
  }
}

}  // namespace
