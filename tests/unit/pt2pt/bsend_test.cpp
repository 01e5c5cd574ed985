// The buffered-send pool: attach refusals, the arithmetic of splitting and merging blocks,
// damaged headers reported by the routine that walked into them, detach and MPI_Bsend
// without a buffer, and detach waiting for a transfer still running out of the buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "mpi/pt2pt/bsend_pool.h"
#include "pt2pt_fixture.h"

namespace {

class Bsend : public Pt2pt {
 protected:
  // Each test detaches its own buffer before the buffer goes away.
  void TearDown() override {
    MPIR_BsendHeader header;
    EXPECT_FALSE(MPIR_Bsend_header_at(0, &header)) << "a buffer left attached";
    Pt2pt::TearDown();
  }

  // The blocks as (length, busy) in address order, after checking that they tile the buffer
  // and that every link matches its neighbour's.
  std::vector<std::pair<int, bool>> layout(int buffer_size) {
    std::vector<std::pair<int, bool>> blocks;
    uint32_t offset = 0, prev = MPIR_BSEND_NONE;
    MPIR_BsendHeader h;
    while (MPIR_Bsend_header_at(offset, &h)) {
      EXPECT_EQ(h.guard_head, MPIR_BSEND_GUARD_HEAD);
      EXPECT_EQ(h.guard_tail, MPIR_BSEND_GUARD_TAIL);
      EXPECT_EQ(h.prev, prev) << "block at " << offset;
      blocks.emplace_back(h.length, h.request != 0);
      const uint32_t end = offset + MPI_BSEND_OVERHEAD + static_cast<uint32_t>(h.length);
      if (h.next == MPIR_BSEND_NONE) {
        EXPECT_EQ(end, static_cast<uint32_t>(buffer_size)) << "the blocks tile the buffer";
        break;
      }
      EXPECT_EQ(h.next, end) << "the next block follows the data";
      prev = offset;
      offset = h.next;
    }
    return blocks;
  }

  std::array<MPID_SendHandle, 6> users_{};  // stand-ins for the users' send requests
};

// One step: reserve `size` bytes for user request `slot`, or (size < 0) release its block.
struct Step {
  int slot;
  int size;
};
constexpr int kRelease = -1;

struct PoolCase {
  const char *what;
  int buffer_size;
  std::vector<Step> steps;
  std::vector<std::pair<int, bool>> blocks;  // (length, busy) afterwards
};

const PoolCase kPoolCases[] = {
    {"28 bytes: one empty block", 28, {}, {{0, false}}},
    {"a reservation takes its own length and splits", 1000, {{0, 10}}, {{10, true}, {934, false}}},
    {"no split when the rest cannot hold a header", 71, {{0, 16}}, {{27 + 16, true}}},
    {"a rest of one header is an empty free block", 72, {{0, 16}}, {{16, true}, {0, false}}},
    {"an exact fit", 44, {{0, 16}}, {{16, true}}},
    {"odd lengths tile the buffer",
     3 * MPI_BSEND_OVERHEAD + 1 + 7 + 17,
     {{0, 1}, {1, 7}, {2, 17}},
     {{1, true}, {7, true}, {17, true}}},
    {"a reservation of nothing", 100, {{0, 0}}, {{0, true}, {44, false}}},
    {"a released block joins the free rest", 1000, {{0, 16}, {0, kRelease}}, {{972, false}}},
    {"two finished neighbours merge, the third stays busy",
     1000,
     {{0, 16}, {1, 16}, {2, 16}, {0, kRelease}, {1, kRelease}},
     {{60, false}, {16, true}, {840, false}}},
    {"the middle of three freed between free neighbours",
     1000,
     {{0, 16}, {1, 16}, {2, 16}, {3, 16}, {0, kRelease}, {2, kRelease}, {1, kRelease}},
     {{104, false}, {16, true}, {796, false}}},
    {"a freed block is found again first",
     1000,
     {{0, 16}, {1, 16}, {0, kRelease}, {2, 8}},
     {{16, true}, {16, true}, {884, false}}},
};

TEST_F(Bsend, PoolArithmetic) {
  for (const PoolCase &c : kPoolCases) {
    SCOPED_TRACE(c.what);
    // At an odd address: headers are copied, never read in place.
    std::vector<unsigned char> storage(static_cast<size_t>(c.buffer_size) + 1);
    unsigned char *buffer = storage.data() + 1;
    ASSERT_EQ(MPI_Buffer_attach(buffer, c.buffer_size), 0);
    for (const Step &s : c.steps) {
      MPID_SendHandle &user = users_[static_cast<size_t>(s.slot)];
      if (s.size == kRelease) {
        MPIR_Bsend_release(&user);
        EXPECT_EQ(user.bsend_block, nullptr);
        continue;
      }
      void *data = nullptr;
      ASSERT_EQ(BsendAlloc(s.size, &user, &data), 0);
      EXPECT_EQ(static_cast<unsigned char *>(data),
                reinterpret_cast<unsigned char *>(user.bsend_block) + MPI_BSEND_OVERHEAD);
    }
    EXPECT_EQ(layout(c.buffer_size), c.blocks);
    for (MPID_SendHandle &user : users_) MPIR_Bsend_release(&user);
    void *back = nullptr;
    int size = -1;
    ASSERT_EQ(MPI_Buffer_detach(&back, &size), 0);
    EXPECT_EQ(back, buffer);
    EXPECT_EQ(size, c.buffer_size);
  }
  EXPECT_TRUE(g_raised.empty());
}

TEST_F(Bsend, AttachRefusals) {
  std::vector<unsigned char> buffer(100);
  struct Refusal {
    const char *what;
    void *buffer;
    int size;
    bool attached_before;
    int error_class;
    const char *text;
  };
  const Refusal refusals[] = {
      {"27 bytes", buffer.data(), 27, false, MPI_ERR_OTHER,
       "Specified buffer is smaller than MPI_BSEND_OVERHEAD = 28"},
      {"a negative size", buffer.data(), -1, false, MPI_ERR_BUFFER, "Buffer size (-1) is invalid"},
      {"a null buffer", nullptr, 100, false, MPI_ERR_BUFFER, nullptr},
      {"a second buffer", buffer.data() + 50, 50, true, MPI_ERR_BUFFER,
       "Cannot attach buffer when a buffer already exists"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    if (r.attached_before) {
      ASSERT_EQ(MPI_Buffer_attach(buffer.data(), 50), 0);
    }
    const int code = MPI_Buffer_attach(r.buffer, r.size);
    ASSERT_EQ(g_raised.size(), 1u);
    if (r.text != nullptr) {
      EXPECT_EQ(text_of(code), r.text);
    }
    expect_raised(r.error_class, "MPI_BUFFER_ATTACH", MPI_COMM_WORLD);
    void *back = nullptr;
    int size = -1;
    ASSERT_EQ(MPI_Buffer_detach(&back, &size), 0);
    EXPECT_EQ(back, r.attached_before ? buffer.data() : nullptr) << "the first stays attached";
    EXPECT_EQ(size, r.attached_before ? 50 : 0);
  }
}

TEST_F(Bsend, DamagedHeadersAreReportedByTheRoutineThatWalkedIntoThem) {
  // The walks, and which word of the second block's header is overwritten: its head guard,
  // or its link to the next block, sent outside the buffer.
  auto reserve = [](MPID_SendHandle *users) {
    void *data;
    EXPECT_NE(BsendAlloc(8, &users[2], &data), 0);
  };
  auto detach = [](MPID_SendHandle *) {
    void *back;
    int size;
    EXPECT_NE(MPI_Buffer_detach(&back, &size), 0);
  };
  struct Damage {
    const char *walker;
    void (*walk)(MPID_SendHandle *users);
    int word;
  };
  const Damage damages[] = {
      {"BsendAlloc", reserve, 0},
      {"BsendAlloc", reserve, 1},
      {"MergeBlock", [](MPID_SendHandle *users) { MPIR_Bsend_release(&users[0]); }, 0},
      {"FreeBuffer", detach, 0},
      {"FreeBuffer", detach, 1},
  };
  for (const Damage &d : damages) {
    SCOPED_TRACE(testing::Message() << d.walker << ", word " << d.word);
    std::vector<unsigned char> buffer(200);
    ASSERT_EQ(MPI_Buffer_attach(buffer.data(), 200), 0);
    void *data;
    ASSERT_EQ(BsendAlloc(16, &users_[0], &data), 0);
    ASSERT_EQ(BsendAlloc(16, &users_[1], &data), 0);
    // The second block's header, overwritten as a stray write would.
    unsigned char *second = buffer.data() + MPI_BSEND_OVERHEAD + 16;
    unsigned char saved[MPI_BSEND_OVERHEAD];
    std::memcpy(saved, second, sizeof saved);
    std::memset(second + 4 * d.word, 0x77, 4);
    d.walk(users_.data());
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(
        text_of(g_raised[0].code),
        std::string("Internal MPI error! Error in BSEND data, corruption detected in ") + d.walker);
    expect_raised(MPI_ERR_INTERN, d.walker, MPI_COMM_WORLD);
    std::memcpy(second, saved, sizeof saved);
    for (MPID_SendHandle &user : users_) MPIR_Bsend_release(&user);
    void *back;
    int size;
    ASSERT_EQ(MPI_Buffer_detach(&back, &size), 0) << "the pool stayed attached";
    EXPECT_EQ(back, buffer.data());
  }
}

TEST_F(Bsend, WithoutABufferDetachGivesNothingAndBsendHasNoRoom) {
  void *back = &back;
  int size = -1;
  EXPECT_EQ(MPI_Buffer_detach(&back, &size), 0);
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(size, 0);
  int value = 7;
  EXPECT_EQ(MPI_Bsend(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD), MPIR_ERR_BUFFER_SPACE);
  expect_raised(MPI_ERR_BUFFER, "MPI_BSEND", MPI_COMM_WORLD);
  MPI_Request request = MPI_REQUEST_NULL;
  EXPECT_EQ(MPI_Ibsend(&value, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request), MPIR_ERR_BUFFER_SPACE);
  EXPECT_EQ(request, MPI_REQUEST_NULL) << "a refused start leaves no request";
  expect_raised(MPI_ERR_BUFFER, "MPI_IBSEND", MPI_COMM_WORLD);
}

TEST_F(Bsend, BufferedSendsFindNoBufferAttached) {
  int data = 3;
  MPI_Request request = reinterpret_cast<MPI_Request>(&data);
  EXPECT_EQ(MPI_Ibsend(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD, &request), MPIR_ERR_BUFFER_SPACE);
  expect_raised(MPI_ERR_BUFFER, "MPI_IBSEND", MPI_COMM_WORLD);
  EXPECT_EQ(request, MPI_REQUEST_NULL) << "the unstarted request is freed";
  EXPECT_EQ(text_of(MPIR_ERR_BUFFER_SPACE), "Insufficent space available in user-defined buffer");
  EXPECT_EQ(MPI_Bsend(&data, 1, MPI_INT, 0, 1, MPI_COMM_WORLD), MPIR_ERR_BUFFER_SPACE);
  expect_raised(MPI_ERR_BUFFER, "MPI_BSEND", MPI_COMM_WORLD);
}

TEST_F(Bsend, AFullBufferFailsAtOnceWhenNothingCanFreeIt) {
  std::vector<unsigned char> buffer(MPI_BSEND_OVERHEAD + 64);
  ASSERT_EQ(MPI_Buffer_attach(buffer.data(), static_cast<int>(buffer.size())), 0);
  const std::vector<unsigned char> data = pattern(65);
  EXPECT_EQ(MPI_Bsend(const_cast<unsigned char *>(data.data()), 65, MPI_BYTE, 0, 1, MPI_COMM_WORLD),
            MPIR_ERR_BUFFER_SPACE);
  expect_raised(MPI_ERR_BUFFER, "MPI_BSEND", MPI_COMM_WORLD);
  void *back;
  int size;
  ASSERT_EQ(MPI_Buffer_detach(&back, &size), 0);
}

// A message fits in the room promised for it, MPI_Pack_size + MPI_BSEND_OVERHEAD, and in the
// room programs commonly attach, its packed bytes + MPI_BSEND_OVERHEAD; k messages at once in
// k times that room. Whatever the count, for a contiguous and a strided datatype. Persistent
// sends hold their blocks from their creation, so k of them occupy the pool together (a
// one-off eager send to this process is over, and its block free again, before the next).
TEST_F(Bsend, EveryMessageFitsInTheRoomItWasPromised) {
  constexpr int kAtOnce = 3;
  for (const int n : {1, 7, 8, 17, 1000, 1001, 65537}) {
    MPI_Datatype every_other;  // n bytes, a gap after each
    ASSERT_EQ(MPI_Type_vector(n, 1, 2, MPI_BYTE, &every_other), 0);
    ASSERT_EQ(MPI_Type_commit(&every_other), 0);
    const struct {
      const char *what;
      MPI_Datatype type;
      int count, stride;
    } layouts[] = {{"contiguous", MPI_BYTE, n, 1}, {"strided", every_other, 1, 2}};
    for (const auto &layout : layouts) {
      int promised = 0;
      ASSERT_EQ(MPI_Pack_size(layout.count, layout.type, MPI_COMM_WORLD, &promised), 0);
      for (const int room : {promised, n}) {
        for (const int messages : {1, kAtOnce}) {
          SCOPED_TRACE(testing::Message() << n << " bytes " << layout.what << ", " << messages
                                          << " in " << room << " + MPI_BSEND_OVERHEAD each");
          const int size = messages * (room + MPI_BSEND_OVERHEAD);
          std::vector<unsigned char> buffer(static_cast<size_t>(size));
          ASSERT_EQ(MPI_Buffer_attach(buffer.data(), size), 0);
          std::vector<std::vector<unsigned char>> sent;
          std::vector<MPI_Request> held(static_cast<size_t>(messages), MPI_REQUEST_NULL);
          for (int m = 0; m < messages; ++m) {
            sent.push_back(pattern(n * layout.stride, n + m));
            ASSERT_EQ(MPI_Bsend_init(sent.back().data(), layout.count, layout.type, 0, m,
                                     MPI_COMM_WORLD, &held[static_cast<size_t>(m)]),
                      0);
          }
          auto expect_arrived = [&](int m) {
            std::vector<unsigned char> got(static_cast<size_t>(n));
            MPI_Status status;
            ASSERT_EQ(MPI_Recv(got.data(), n, MPI_BYTE, 0, m, MPI_COMM_WORLD, &status), 0);
            for (int i = 0; i < n; ++i)
              ASSERT_EQ(got[i], sent[m][static_cast<size_t>(i * layout.stride)]) << "byte " << i;
          };
          ASSERT_EQ(MPI_Startall(messages, held.data()), 0);
          for (int m = 0; m < messages; ++m) expect_arrived(m);
          std::vector<MPI_Status> statuses(held.size());
          ASSERT_EQ(MPI_Waitall(messages, held.data(), statuses.data()), 0);
          for (MPI_Request &request : held) ASSERT_EQ(MPI_Request_free(&request), 0);
          // The same messages sent one by one through the freed pool.
          for (int m = 0; m < messages; ++m) {
            ASSERT_EQ(MPI_Bsend(sent[m].data(), layout.count, layout.type, 0, m, MPI_COMM_WORLD),
                      0);
            expect_arrived(m);
          }
          void *back;
          int back_size;
          ASSERT_EQ(MPI_Buffer_detach(&back, &back_size), 0);
        }
      }
    }
    ASSERT_EQ(MPI_Type_free(&every_other), 0);
  }
  drain();  // the window's credit for what was received
  EXPECT_TRUE(g_raised.empty());
}

// Elements of no bytes pack into nothing, however many: a header's room holds them.
TEST_F(Bsend, AMessageOfNoBytesNeedsOnlyItsHeader) {
  MPI_Datatype empty;
  ASSERT_EQ(MPI_Type_contiguous(0, MPI_INT, &empty), 0);
  ASSERT_EQ(MPI_Type_commit(&empty), 0);
  std::vector<unsigned char> buffer(MPI_BSEND_OVERHEAD);
  ASSERT_EQ(MPI_Buffer_attach(buffer.data(), MPI_BSEND_OVERHEAD), 0);
  int nothing = 0;
  ASSERT_EQ(MPI_Bsend(&nothing, 40, empty, 0, 6, MPI_COMM_WORLD), 0);
  MPI_Status status;
  ASSERT_EQ(MPI_Recv(&nothing, 1, MPI_INT, 0, 6, MPI_COMM_WORLD, &status), 0);
  EXPECT_EQ(status.count, 0);
  drain();  // the window's credit for what was received
  void *back;
  int size;
  ASSERT_EQ(MPI_Buffer_detach(&back, &size), 0);
  ASSERT_EQ(MPI_Type_free(&empty), 0);
  EXPECT_TRUE(g_raised.empty());
}

// Transfers of each protocol out of the pool: their data arrives whole, a finished one's room
// is reclaimed by the next reservation, and detach waits for one still running.
TEST_F(Bsend, TransfersAreReclaimedAndDetachWaitsForThem) {
  const int size = 2 * (kRendezvous + MPI_BSEND_OVERHEAD + 8);
  std::vector<unsigned char> buffer(static_cast<size_t>(size));
  ASSERT_EQ(MPI_Buffer_attach(buffer.data(), size), 0);
  for (const int length : {kShort, kEager, kRendezvous}) {
    SCOPED_TRACE(length);
    std::vector<unsigned char> sent = pattern(length, length);
    std::vector<unsigned char> received(static_cast<size_t>(length));
    MPI_Request send = MPI_REQUEST_NULL, recv = MPI_REQUEST_NULL;
    ASSERT_EQ(MPI_Ibsend(sent.data(), length, MPI_BYTE, 0, 3, MPI_COMM_WORLD, &send), 0);
    ASSERT_EQ(send->is_complete, 1) << "complete once the data lies in the pool";
    ASSERT_EQ(MPI_Request_free(&send), 0);
    std::fill(sent.begin(), sent.end(), 0);  // the pool holds its own copy
    ASSERT_EQ(MPI_Irecv(received.data(), length, MPI_BYTE, 0, 3, MPI_COMM_WORLD, &recv), 0);
    MPI_Status status;
    ASSERT_EQ(MPI_Wait(&recv, &status), 0);
    EXPECT_EQ(received, pattern(length, length));
  }
  // The finished blocks come back on the next reservation: two rendezvous copies fit only
  // when the first is reclaimed.
  std::vector<unsigned char> big = pattern(kRendezvous, 1);
  std::vector<unsigned char> got(kRendezvous);
  MPI_Request send = MPI_REQUEST_NULL, recv = MPI_REQUEST_NULL;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(MPI_Ibsend(big.data(), kRendezvous, MPI_BYTE, 0, 4, MPI_COMM_WORLD, &send), 0);
    ASSERT_EQ(MPI_Request_free(&send), 0);
    MPI_Status status;
    ASSERT_EQ(MPI_Recv(got.data(), kRendezvous, MPI_BYTE, 0, 4, MPI_COMM_WORLD, &status), 0);
    EXPECT_EQ(got, big);
  }
  // Still running at the detach: nobody has asked for it yet.
  ASSERT_EQ(MPI_Ibsend(big.data(), kRendezvous, MPI_BYTE, 0, 5, MPI_COMM_WORLD, &send), 0);
  ASSERT_EQ(MPI_Request_free(&send), 0);
  ASSERT_EQ(MPI_Irecv(got.data(), kRendezvous, MPI_BYTE, 0, 5, MPI_COMM_WORLD, &recv), 0);
  std::fill(got.begin(), got.end(), 0);
  void *back;
  int back_size;
  ASSERT_EQ(MPI_Buffer_detach(&back, &back_size), 0);
  EXPECT_EQ(back, buffer.data());
  EXPECT_EQ(recv->is_complete, 1) << "the detach waited for the transfer";
  MPI_Status status;
  ASSERT_EQ(MPI_Wait(&recv, &status), 0);
  EXPECT_EQ(got, big);
  EXPECT_TRUE(g_raised.empty());
}

}  // namespace
