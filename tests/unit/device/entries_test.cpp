// The device's entries as the point-to-point layer calls them: datatype forms, cancel,
// request free, the progress step's own cases, the end, and the names it reports.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "capture.h"
#include "device/block_pool.h"
#include "device/queue.h"
#include "device_fixture.h"
#include "hand_records.h"
#include "mpi/datatype/datatype.h"
#include "platform/winsock.h"

namespace {

using Entries = DeviceTest;
// The partner's rank, different from the device's own rank 1. An eager message from it carries its
// header on type 0 and its data on type kPeer + 1 = 3.
constexpr int kPeer = 2;

// Fills a datatype on the caller's stack with the fields these tests need. The non-contiguous form
// has an extent 4 greater than its size, so even with size 0 it can't be mistaken for a contiguous
// one. The count starts at 1, which lets a test see whether an operation kept a hold on the type.
MPIR_Datatype type_of(int size, bool contiguous) {
  MPIR_Datatype type{};
  type.cookie = MPIR_DATATYPE_COOKIE;
  type.kind = contiguous ? MPIR_KIND_INT : MPIR_KIND_STRUCT;
  type.is_contig = contiguous;
  type.size = size;
  type.extent = contiguous ? size : size + 4;
  type.ref_count = 1;
  type.permanent = 1;
  return type;
}

// Each row is one blocking send that is checked by its error code and by the single packet it
// leaves in the transport's record. A null buffer is accepted only where no bytes are to be read
// from it.
TEST_F(Entries, DatatypeSendsCheckTheirBufferAndLength) {
  MPIR_Datatype ints = type_of(4, true), empty = type_of(0, false);
  HandRecords r;
  MPIR_Datatype *integer = r.basic(MPIR_KIND_INT, 4);
  // {int at 0, int at 8}: the middle int is a gap.
  MPIR_Datatype *gaps = r.structure({1, 1}, {0, 8}, {integer, integer});
  int values[3] = {1, 2, 3};
  // INT_MAX / 2 ints of 4 bytes are 4294967292 bytes, past the 2147483647 an int can hold, so the
  // count is refused before the three-element array is read. The gaps row must stay last and must
  // send, because the check after the loop reads the packet it leaves behind.
  const struct {
    const char *what;
    void *buf;
    int count;
    MPIR_Datatype *type;
    int error;
    int sent_len;  // of the one packet sent; -1: nothing sent
  } cases[] = {
      {"count 0 from a null buffer", nullptr, 0, &ints, 0, 0},
      {"count 3 from a null buffer", nullptr, 3, &ints, MPI_ERR_BUFFER, -1},
      {"three ints", values, 3, &ints, 0, 12},
      {"a size beyond an int", values, INT_MAX / 2, &ints, MPI_ERR_COUNT, -1},
      {"non-contiguous, no bytes", values, 5, &empty, 0, 0},
      {"non-contiguous data, packed", values, 1, gaps, 0, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the size check below would also count the packets of earlier rows.
    fake().sent.clear();
    // Starts at -1 so that an expected 0 proves the send wrote its result.
    int error = -1;
    MPID_SendDatatype(nullptr, c.buf, c.count, c.type, kSelf, 3, kContext, kPeer, &error);
    EXPECT_EQ(error, c.error);
    if (c.sent_len < 0) {
      EXPECT_TRUE(fake().sent.empty());
      continue;
    }
    ASSERT_EQ(fake().sent.size(), 1u);
    // Packed or not, and even with no bytes at all, these lengths fit a short packet: header and
    // data travel together, with no separate data message.
    EXPECT_EQ(decode(fake().sent[0]).mode, MPID_PKT_SHORT);
    EXPECT_EQ(decode(fake().sent[0]).len, c.sent_len);
  }
  // The last case's packed message holds the first and the last int, nothing between.
  EXPECT_EQ(Bytes(fake().sent[0].bytes.begin() + MPID_PKT_HEADER_BYTES, fake().sent[0].bytes.end()),
            Bytes({1, 0, 0, 0, 3, 0, 0, 0}));
  // The contiguous type went through four of the sends, two of them refused, and none kept a hold
  // on it.
  EXPECT_EQ(ints.ref_count, 1);
}

TEST_F(Entries, DatatypeReceivesDeliverIntoTheirLayout) {
  MPIR_Datatype ints = type_of(4, true);
  HandRecords r;
  MPIR_Datatype *integer = r.basic(MPIR_KIND_INT, 4);
  MPIR_Datatype *gaps = r.structure({1, 1}, {0, 8}, {integer, integer});
  int values[3] = {};
  // Three little-endian ints, 1, 2 and 3. The message waits in the transport until the blocking
  // receive takes it.
  short_from(kPeer, 3, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  MPI_Status status{};
  int error = -1;
  MPID_RecvDatatype(nullptr, values, 3, &ints, kPeer, 3, kContext, &status, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(status.count, 12);
  EXPECT_EQ(values[2], 3);

  // Received packed, unpacked at completion around the gap; the type is held meanwhile.
  MPID_RecvHandle *rhandle = MPIR_Recv_request_new(MPIR_REQ_RECV);
  error = 0;  // a receive that was posted leaves it as it was
  // values holds {1, 2, 3} at this point, which is what makes the gap visible later: the middle 2
  // must survive.
  MPID_IrecvDatatype(nullptr, values, 1, gaps, kPeer, 3, kContext, rhandle, &error);
  EXPECT_EQ(error, 0);
  // One hold is the type's own and one is the pending request's. Without the second, the layout
  // could be freed before the unpacking at completion needs it.
  EXPECT_EQ(gaps->ref_count, 2);
  short_from(kPeer, 3, {5, 0, 0, 0, 6, 0, 0, 0});
  // The 8 packed bytes are the ints 5 and 6. They go to offsets 0 and 8, so values becomes {5, 2,
  // 6}, and the count is the 8 bytes received, not the 12 the layout spans.
  EXPECT_EQ(MPID_RecvComplete(rhandle, &status, &error), 0);
  EXPECT_EQ(status.count, 8);
  EXPECT_EQ(values[0], 5);
  EXPECT_EQ(values[1], 2);
  EXPECT_EQ(values[2], 6);
  // The hold is dropped at completion, before the request itself is released.
  EXPECT_EQ(gaps->ref_count, 1);
  release(rhandle);

  error = -1;
  // Two ints into a null buffer: refused at once, so the blocking call returns although no message
  // is on its way.
  MPID_RecvDatatype(nullptr, nullptr, 2, &ints, kPeer, 3, kContext, &status, &error);
  EXPECT_EQ(error, MPI_ERR_BUFFER);
}

// The receive has room for 1000 of 130000 bytes. Its "ok to send" makes the fixture deliver the
// whole message, and all of it must leave the transport even though only the first 1000 bytes are
// kept. Bytes left behind would stay on that transfer type.
TEST_F(Entries, ABlockingReceiveOfATruncatedRendezvousTakesItsData) {
  MPIR_Datatype bytes = type_of(1, true);
  const Bytes data = pattern(130000);
  request_from(kPeer, 6, data, 0x61);
  drain();  // unexpected
  Bytes buffer(1000);
  MPI_Status status{};
  int error = 0;
  MPID_RecvDatatype(nullptr, buffer.data(), 1000, &bytes, kPeer, 6, kContext, &status, &error);
  EXPECT_EQ(error, MPI_ERR_TRUNCATE);
  EXPECT_EQ(status.count, 1000);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), data.begin()));
  // Checks every type at once: neither the announcement nor the 129000 surplus bytes remain.
  EXPECT_EQ(fake().waiting(), 0u);
  EXPECT_EQ(MPID_CH_active_transfers, 0);
}

TEST_F(Entries, AnUnexpectedHandleHasNoFillPatternInItsPointers) {
  // One length for each way a message can arrive: 10 bytes short, 3000 eager, 130000 announced
  // first. No receive is posted, so all three end up in the unexpected queue.
  for (int len : {10, 3000, 130000}) {
    if (len < 1024) {
      short_from(kPeer, 1, pattern(len));
    } else if (len < 128000) {
      long_from(kPeer, 1, pattern(len));
    } else {
      request_from(kPeer, 1, pattern(len), 0x71);
    }
  }
  drain();
  const unsigned kFill = 0xFAFAFAFA;
  int seen = 0;
  // The queue is walked in arrival order, so seen is 0 for the short message, 1 for the eager one
  // and 2 for the announced one. Only the last has no saved data yet, hence the comparison with 2
  // below.
  for (MPID_QueueEntry *e = MPID_recvs.unexpected.first; e != nullptr; e = e->next, ++seen) {
    const MPID_RecvHandle *u = e->request;
    EXPECT_EQ(u->buf, nullptr);
    EXPECT_EQ(u->datatype, nullptr);
    EXPECT_EQ(u->test, nullptr);
    EXPECT_EQ(u->wait, nullptr);
    EXPECT_EQ(u->finish, nullptr);
    EXPECT_NE(u->push, nullptr);
    EXPECT_EQ(u->start == nullptr, seen == 2) << "saved data for the short and eager ones";
    EXPECT_EQ(static_cast<unsigned>(u->hdr.kind), kFill) << "fields nobody sets";
    EXPECT_EQ(static_cast<unsigned>(u->status.extra), kFill);
    EXPECT_EQ(u->hdr.ref_count, 1);
    EXPECT_EQ(u->hdr.fortran_index, 0);
  }
  // Guards the loop above, which would check nothing if the queue were empty.
  EXPECT_EQ(seen, 3);
  // Source and tag are the same for all three, so the receives must match in arrival order. Each
  // buffer has the exact length, and a swapped pair would show as a truncation or as different
  // contents.
  for (int len : {10, 3000, 130000}) {
    Bytes buffer(static_cast<size_t>(len));
    MPID_RecvHandle *rhandle = irecv(buffer.data(), len, kPeer, 1);
    EXPECT_EQ(wait(rhandle), 0);
    EXPECT_EQ(buffer, pattern(len));
    release(rhandle);
  }
}

// The first receive has met no message and is withdrawn; the second is already complete. Both
// cancels report 0, so the difference shows only in the status and in the queue.
TEST_F(Entries, CancelTakesBackOnlyAReceiveStillPosted) {
  Bytes buffer(8);
  MPID_RecvHandle *posted = irecv(buffer.data(), 8, kPeer, 1);
  int error = -1;
  MPID_RecvCancel(posted, &error);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(posted->hdr.is_complete);
  // The tag -3 marks the cancelled request; a matched one keeps the tag of its message, as the
  // second half shows.
  EXPECT_EQ(posted->status.MPI_TAG, -3);
  EXPECT_EQ(MPID_recvs.posted.first, nullptr);

  MPID_RecvHandle *matched = irecv(buffer.data(), 8, kPeer, 2);
  short_from(kPeer, 2, pattern(8));
  drain();
  error = -1;
  MPID_RecvCancel(matched, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(matched->status.MPI_TAG, 2);
  EXPECT_EQ(matched->status.count, 8);
  release(posted);
  release(matched);
}

TEST_F(Entries, AFreedRequestInFlightIsFinishedByTheDevice) {
  // Taken before any receive exists, so the later counts are relative to whatever the pool already
  // held.
  const int in_use = MPID_RecvHandle_pool->ninuse;
  // A send that is complete goes back to its pool at once.
  MPID_SendHandle *done = isend(pattern(10), kPeer);
  MPID_Request_free(&done->hdr);

  // A rendezvous send in flight stays: it is answered later.
  MPID_SendHandle *pending = isend(pattern(130000), kPeer);
  MPID_Request_free(&pending->hdr);
  // The user's hold is gone, yet the cookie is intact: the handle must outlive the free because
  // the partner's answer will still name it.
  EXPECT_EQ(pending->hdr.ref_count, 0);
  EXPECT_EQ(pending->hdr.cookie, MPIR_REQUEST_COOKIE) << "not given back";

  // A rendezvous receive freed while its data is on the way: the data is still taken.
  Bytes buffer(130000);
  MPID_RecvHandle *rhandle = irecv(buffer.data(), 130000, 3, 4);
  const Bytes data = pattern(130000, 9);
  announce_from(3, 4, 130000, 0x33);  // no partner answers it on its own
  drain();
  // Read before the free, while the handle is surely still the caller's. It is the message type on
  // which the data must arrive.
  const int transfer = rhandle->recv_id;
  MPID_Request_free(&rhandle->hdr);
  EXPECT_EQ(MPID_RecvHandle_pool->ninuse, in_use + 1) << "the receive still waits";
  fake().deliver(transfer, 3, data);
  short_from(0, 1, pattern(1));  // any later progress step finishes it
  drain();
  // The buffer is filled although its request was freed, so it has to stay alive until the
  // transfer ends.
  EXPECT_EQ(buffer, data);
  EXPECT_EQ(fake().waiting(transfer), 0u);
  EXPECT_EQ(MPID_CH_active_transfers, 0);
  // The count is the same as before but the handle is another: the freed receive went back, and
  // the one-byte message from rank 0 now occupies one as unexpected.
  EXPECT_EQ(MPID_RecvHandle_pool->ninuse, in_use + 1) << "only the unexpected message is left";

  // Index 1, because packet 0 to this peer is the ten-byte short send and packet 1 announces the
  // freed one.
  ok_to_send_from(kPeer, packets_to(kPeer)[1].send_id, 1024);
  EXPECT_EQ(MPID_Complete_pending(), 0);
  Bytes one(1);
  // Takes the one-byte message, so that the unexpected queue is empty again.
  MPID_RecvHandle *last = irecv(one.data(), 1, 0, 1);
  EXPECT_EQ(wait(last), 0);
  release(last);
}

// The progress step gives -1 when nothing waits and 0 once a packet is handled; the device check
// gives -1 and 1 for the same two cases.
TEST_F(Entries, TheProgressStepsOwnCases) {
  EXPECT_EQ(MPID_Progress(0), -1) << "nothing arrived";
  EXPECT_EQ(MPID_DeviceCheck(0), -1);

  MPID_Packet odd{};
  odd.mode = 5;
  fake().deliver(0, kPeer, encode(odd));
  OutputCapture out(1);
  EXPECT_EQ(MPID_DeviceCheck(0), 1) << "a dropped packet counts as handled";
  // Only the start of the line is compared, which leaves the rest of the wording free to change.
  EXPECT_EQ(out.finish().substr(0, 32), "[1] Mode 5 is unknown (internal ");

  odd.mode = MPID_PKT_DISCARDED;
  fake().deliver(0, kPeer, encode(odd));
  OutputCapture err(2);
  EXPECT_EQ(MPID_Progress(0), 0);
  EXPECT_EQ(err.finish().substr(0, 43), "[1] Internal error: msg packet discarded (p");

  // An "ok to send" never touches the receive queues.
  Bytes buffer(8);
  // Any source and any tag: had the "ok to send" been looked up in the receive queues, this
  // receive would be the first to match.
  MPID_RecvHandle *posted = irecv(buffer.data(), 8);
  MPID_SendHandle *shandle = isend(pattern(130000), kPeer);
  ok_to_send_from(kPeer, packets_to(kPeer)[0].send_id, 1024);
  EXPECT_EQ(MPID_Progress(1), 0);
  EXPECT_TRUE(shandle->hdr.is_complete);
  ASSERT_NE(MPID_recvs.posted.first, nullptr);
  EXPECT_EQ(MPID_recvs.posted.first->request, posted);
  EXPECT_EQ(MPID_recvs.unexpected.first, nullptr);
  int error = 0;
  // Takes the receive out of the queue before its handle is released; otherwise the queue entry
  // would still point to it.
  MPID_RecvCancel(posted, &error);
  release(posted);
  release(shandle);
}

TEST_F(Entries, TheEndDumpsTheQueuesWhenAskedAndEndsTheTransport) {
  short_from(kPeer, 40, pattern(3));
  drain();
  Bytes buffer(3);
  // Tag 41 does not match the waiting message with tag 40, so each queue holds one entry for the
  // dump.
  MPID_RecvHandle *posted = irecv(buffer.data(), 3, MPI_ANY_SOURCE, 41);
  MPID_QueueDumpFlag = 1;
  OutputCapture out(1);
  MPID_End();
  EXPECT_EQ(out.finish(),
            "[1] Unexpected queue:\n[1] context_id = 7, tag = 40, src = 2\n"
            "[1] Posted receive queue:\n[1] context_id = 7, tag = 41, src = MPI_ANY_SOURCE\n");
  EXPECT_EQ(fake().ends, 1);
  // The fixture's TearDown looks at this pointer and so does not end the device a second time.
  EXPECT_EQ(MPID_devset, nullptr);
  EXPECT_EQ(MPID_SendHandle_pool, nullptr);
  (void)posted;  // died with its pool
}

// Runs without the fixture, since neither name needs a started device.
TEST(DeviceNames, VersionAndNodeName) {
  char version[64];
  MPID_Version_name(version, sizeof version);
  EXPECT_STREQ(version, "ADI version 2.00 - transport ch_nt_tcp");

  char host[256], node[256];
  ASSERT_EQ(tarvo::platform::HostName(host, sizeof host), 0);
  MPID_Node_name(node, sizeof node);
  // The node name has at least one dot: a host called "pc" is reported as "pc.", while "pc.lan"
  // stays as it is.
  const std::string expected = std::strchr(host, '.') ? host : std::string(host) + ".";
  EXPECT_EQ(node, expected);
  // A buffer too small for the dot keeps the name whole and leaves the dot out.
  if (!std::strchr(host, '.')) {
    // Room for the name and its terminator only. For "pc" that is 3 bytes, where "pc." would need
    // 4.
    const int exact = static_cast<int>(std::strlen(host)) + 1;
    MPID_Node_name(node, exact);
    EXPECT_STREQ(node, host);
  }
}

}  // namespace
