/*
 * Exercises the message queue from both sides: a writer calls Insert for a target, fills it and
 * signals the slot, while a reader calls FillBuffer, which waits for a message of its type. Either
 * side may come first, so many cases run in both orders, with helper threads for the requests that
 * have to wait. The helpers wrap these steps and look into the queue's tree and lists under its
 * lock. Several tests also check that slots return to the pool once messages are taken.
 */
#include "transport/msg_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/thread.h"
#include "platform/wait.h"

namespace {

// A writer's whole message: insert, fill outside the lock, then signal.
void Deliver(MsgQueue &queue, int type, const std::string &bytes, int source = 3) {
  // Insert sets the slot, and the signal has to come last: a reader may already be waiting on it
  // and goes on to use the bytes as soon as it is signalled.
  MsgEventSlot *slot = nullptr;
  void *target = queue.Insert(type, static_cast<int>(bytes.size()), source, &slot);
  ASSERT_NE(target, nullptr);
  if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
  slot->Signal();
}

// The starting values differ from what a served request gives; no test delivers from source -7, so
// a source left unset is noticed.
struct Taken {
  bool ok = false;
  int length = 0;
  int source = -7;
  std::string bytes;
};

// Blocks until a message of the type is there. The extra byte keeps the buffer pointer non-null
// for a capacity of 0.
Taken Take(MsgQueue &queue, int type, int capacity = 64) {
  std::vector<char> buffer(static_cast<size_t>(capacity) + 1);
  Taken taken;
  taken.length = capacity;
  taken.ok = queue.FillBuffer(type, buffer.data(), &taken.length, &taken.source);
  // Copied on success alone: after a message that was too long the length is -1, which as a size
  // would be enormous.
  if (taken.ok) taken.bytes.assign(buffer.data(), static_cast<size_t>(taken.length));
  return taken;
}

// Smaller types lie to the left and larger ones to the right. Callers hold the queue's lock while
// other threads may be adding nodes or changing the lists. Null when the type has no node yet.
MsgQueueNode *FindNode(MsgQueue &queue, int type) {
  MsgQueueNode *node = queue.root;
  while (node && node->type != type) node = type < node->type ? node->left : node->right;
  return node;
}

// A new queue already counts 1, its root. The walk is recursive, so it suits small trees and not
// the long chain built further down.
int CountNodes(MsgQueueNode *node) {
  return node ? 1 + CountNodes(node->left) + CountNodes(node->right) : 0;
}

// The lock is taken because the requests counted here are added and removed by other threads. A
// type without a node has none, so the result is 0.
int Posted(MsgQueue &queue, int type) {
  EnterCriticalSection(&queue.lock);
  int count = 0;
  if (MsgQueueNode *node = FindNode(queue, type)) {
    for (MsgQueueEntry *e = node->posted.head; e; e = e->next) ++count;
  }
  LeaveCriticalSection(&queue.lock);
  return count;
}

// Polls without a limit. The matching message must not be delivered before this returns, or the
// request could be served between two looks and its count never be seen.
void AwaitPosted(MsgQueue &queue, int type, int count) {
  while (Posted(queue, type) < count) Sleep(1);
}

// A request posted from a thread of its own, checked once it is served.
struct Poster {
  // The text this request must receive; it is compared after the join, when the thread no longer
  // writes to taken.
  std::string expected;
  Taken taken;
  std::thread thread;
};

// Each case is a small script run against a fresh queue. In "mixed types", for instance, z1 goes
// to the waiting request of type 7 while the messages of types 3 and -5 stay queued in their own
// order.
TEST(MsgQueue, EachTypeIsFirstInFirstOut) {
  // D: deliver; T: take on this thread and expect; P: post from a new thread (waiting until
  // it is posted) and expect; W: join the posters and check them.
  struct Op {
    char kind;
    int type;
    std::string bytes;
  };
  const struct {
    const char *what;
    std::vector<Op> ops;
  } cases[] = {
      {"arrived then taken",
       {{'D', 5, "a"},
        {'D', 5, "bb"},
        {'D', 5, "ccc"},
        {'T', 5, "a"},
        {'T', 5, "bb"},
        {'T', 5, "ccc"}}},
      {"posted then arrived",
       {{'P', 5, "a"}, {'P', 5, "bb"}, {'D', 5, "a"}, {'D', 5, "bb"}, {'W', 0, ""}}},
      {"mixed types",
       {{'D', 3, "x1"},
        {'D', -5, "y1"},
        {'P', 7, "z1"},
        {'D', 3, "x2"},
        {'D', 7, "z1"},
        {'D', -5, "y2"},
        {'T', -5, "y1"},
        {'T', 3, "x1"},
        {'T', 3, "x2"},
        {'T', -5, "y2"},
        {'W', 0, ""}}},
      {"posted, then arrived beyond it",
       {{'P', 1024, "first"},
        {'D', 1024, "first"},
        {'D', 1024, "second"},
        {'W', 0, ""},
        {'T', 1024, "second"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MsgQueue queue;
    // A list, because each thread keeps a reference to its Poster and adding to a list does not
    // move the earlier ones.
    std::list<Poster> posters;
    for (const Op &op : c.ops) {
      switch (op.kind) {
        case 'D':
          Deliver(queue, op.type, op.bytes);
          break;
        case 'T': {
          // Runs on the test's own thread, so a script must deliver the message before it;
          // otherwise the test would wait for ever.
          Taken taken = Take(queue, op.type);
          EXPECT_TRUE(taken.ok);
          EXPECT_EQ(taken.bytes, op.bytes);
          EXPECT_EQ(taken.source, 3);
          break;
        }
        case 'P': {
          // Waiting for one more than before fixes the order of the requests: the second thread
          // starts once the first is in the list, so the first delivery is meant for the first.
          int before = Posted(queue, op.type);
          Poster &poster = posters.emplace_back();
          poster.expected = op.bytes;
          poster.thread =
              std::thread([&queue, &poster, type = op.type] { poster.taken = Take(queue, type); });
          AwaitPosted(queue, op.type, before + 1);
          break;
        }
        // A script with P needs a W after it, since destroying a thread that was not joined ends
        // the process.
        case 'W':
          for (Poster &poster : posters) {
            poster.thread.join();
            EXPECT_TRUE(poster.taken.ok);
            EXPECT_EQ(poster.taken.bytes, poster.expected);
            EXPECT_EQ(poster.taken.source, 3);
          }
          posters.clear();
          break;
      }
    }
  }
}

// With capacity 8 and length 9 the call returns false and sets the length to -1, yet the source is
// 4 and the first 8 bytes are in the buffer. The ninth byte is dropped with the message.
TEST(MsgQueue, LongMessagesFillOnlyTheCapacity) {
  constexpr int kGuard = 16;
  const struct {
    int capacity, length;
    // Whether the reader is already waiting when the message arrives; both orders must give the
    // same result.
    bool posted;
  } cases[] = {
      {8, 9, false}, {8, 9, true}, {8, 8, false}, {8, 8, true}, {0, 5, false},     {0, 5, true},
      {8, 0, false}, {8, 0, true}, {0, 0, false}, {0, 0, true}, {8, 100000, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.capacity << " " << c.length << " " << c.posted);
    MsgQueue queue;
    std::string message(static_cast<size_t>(c.length), '\0');
    for (int i = 0; i < c.length; ++i) message[i] = static_cast<char>('A' + i % 26);
    // Three zones: 16 guard bytes of 0xAB, the buffer filled with 0xCD, and 16 more guard bytes.
    // For capacity 8 that is 40 bytes, and the fill values show later which bytes were written.
    std::vector<unsigned char> memory(kGuard + c.capacity + kGuard, 0xAB);
    std::fill(memory.begin() + kGuard, memory.end() - kGuard, 0xCD);
    int length = c.capacity, source = -7;
    bool ok = false;
    auto fill = [&] { ok = queue.FillBuffer(9, memory.data() + kGuard, &length, &source); };
    if (c.posted) {
      std::thread reader(fill);
      // Without this wait the message could arrive before the reader, and the case would test the
      // other order.
      AwaitPosted(queue, 9, 1);
      Deliver(queue, 9, message, 4);
      reader.join();
    } else {
      Deliver(queue, 9, message, 4);
      fill();
    }
    const bool fits = c.length <= c.capacity;
    EXPECT_EQ(ok, fits);
    EXPECT_EQ(length, fits ? c.length : -1);
    EXPECT_EQ(source, 4);
    const int copied = std::min(c.length, c.capacity);
    EXPECT_EQ(std::memcmp(memory.data() + kGuard, message.data(), copied), 0);
    // The part of the buffer beyond the message must keep its fill, so a message of length 0
    // leaves all 8 bytes untouched.
    for (int i = kGuard + copied; i < kGuard + c.capacity; ++i) EXPECT_EQ(memory[i], 0xCD) << i;
    for (int i = 0; i < kGuard; ++i) {
      EXPECT_EQ(memory[i], 0xAB) << "guard before, " << i;
      EXPECT_EQ(memory[kGuard + c.capacity + i], 0xAB) << "guard after, " << i;
    }
    // The stream stays in step: the next message of the type is whole.
    Deliver(queue, 9, "next");
    EXPECT_EQ(Take(queue, 9).bytes, "next");
  }
}

TEST(MsgQueue, RefusesNegativeLengths) {
  MsgQueue queue;
  MsgEventSlot *slot = nullptr;
  EXPECT_EQ(queue.Insert(2, -1, 0, &slot), nullptr);
  char buffer[4];
  int length = -1, source = -7;
  // Nothing is ever delivered here, so the call has to refuse the negative capacity at once
  // instead of waiting.
  EXPECT_FALSE(queue.FillBuffer(2, buffer, &length, &source));
  EXPECT_EQ(length, -1);
  // Just the root: the refused calls made no node for type 2 and, as the next check shows, kept no
  // slot.
  EXPECT_EQ(CountNodes(queue.root), 1);
  EXPECT_EQ(queue.free_slots, queue.total_slots);
}

TEST(MsgQueue, ProbeSeesArrivedMessagesOnlyAndCreatesNothing) {
  MsgQueue queue;
  int source = -7;
  EXPECT_FALSE(queue.Probe(42, &source));
  EXPECT_EQ(source, -7);
  EXPECT_EQ(CountNodes(queue.root), 1) << "probing made a node";

  // A message whose bytes are still arriving is reported; taking it waits for them.
  MsgEventSlot *slot = nullptr;
  // This plays a writer that has been given its target but has not yet filled it or signalled.
  auto *target = static_cast<char *>(queue.Insert(42, 3, 6, &slot));
  EXPECT_TRUE(queue.Probe(42, &source));
  EXPECT_EQ(source, 6);
  std::atomic<bool> taken{false};
  Taken result;
  std::thread reader([&] {
    result = Take(queue, 42);
    taken = true;
  });
  // A delay can only let an early return go unnoticed; it cannot make a correct queue fail, since
  // the signal comes later.
  Sleep(50);
  EXPECT_FALSE(taken) << "taken before its bytes were complete";
  std::memcpy(target, "xyz", 3);
  slot->Signal();
  reader.join();
  EXPECT_EQ(result.bytes, "xyz");

  EXPECT_FALSE(queue.Probe(42, &source)) << "nothing left, although the node stays";
  // The root and the node of type 42, which remains for later messages of that type.
  EXPECT_EQ(CountNodes(queue.root), 2);
}

TEST(MsgQueue, TypesAreOrderedAsSignedNumbers) {
  MsgQueue queue;
  // Compared as unsigned, -5 would be greater than 7 and land on the right. As signed numbers -5
  // goes left of the root with -9 below it, and 7 goes right with 3 below it. The root's own type
  // lies between -5 and 3.
  for (int type : {-5, 7, -9, 3}) Deliver(queue, type, "t");
  ASSERT_NE(queue.root->left, nullptr);
  EXPECT_EQ(queue.root->left->type, -5);
  EXPECT_EQ(queue.root->left->left->type, -9);
  EXPECT_EQ(queue.root->right->type, 7);
  EXPECT_EQ(queue.root->right->left->type, 3);
}

TEST(MsgQueue, RisingTypesNeedNoDeepStack) {
  // A chain of 20000 rising types on a small stack: a recursive walk would overflow it.
  struct Run {
    static DWORD Routine(void *) {
      // Built and destroyed on the small stack, so the destructor's walk over the chain is tested
      // along with the insertions and the look-ups.
      MsgQueue queue;
      for (int type = 1; type <= 20000; ++type) Deliver(queue, type, "r");
      int source = 0;
      bool found = queue.Probe(20000, &source);
      Taken last = Take(queue, 20000);
      return found && last.ok ? 0 : 1;
    }
  };
  // 256 KiB over 20000 nodes leaves about 13 bytes for each, too little for one call frame per
  // node.
  HANDLE thread = CreateThread(nullptr, 256 * 1024, Run::Routine, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // Starts as a failure, so a failed query for the exit code does not pass as success.
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(thread);
}

TEST(MsgQueue, The1001stOutstandingEntryGrowsThePool) {
  MsgQueue queue;
  EXPECT_EQ(queue.total_slots, 1000);
  // Each message holds its slot until it is taken, even though it has been signalled, so 1000 of
  // them use up the first block.
  for (int i = 0; i < 1000; ++i) Deliver(queue, 1, "m");
  EXPECT_EQ(queue.free_slots, 0);
  EXPECT_EQ(queue.block_count, 1);
  MsgEventSlot *slot = nullptr;
  queue.Insert(1, 1, 0, &slot);
  slot->Signal();
  EXPECT_EQ(queue.total_slots, 2000);
  EXPECT_EQ(queue.block_count, 2);
  // 2000 slots less the 1001 in use. The range check after it shows that the new slot lies in the
  // second block.
  EXPECT_EQ(queue.free_slots, 999);
  EXPECT_GE(slot, queue.blocks[1]);
  EXPECT_LT(slot, queue.blocks[1] + MsgQueue::kSlotsPerBlock);
  for (int i = 0; i < 1001; ++i) EXPECT_TRUE(Take(queue, 1).ok);
  // Taking the messages returns their slots but the grown pool keeps its size.
  EXPECT_EQ(queue.free_slots, 2000);
}

TEST(MsgQueue, AReusedSlotBlocksAgain) {
  MsgQueue queue;
  MsgEventSlot *first = nullptr;
  Deliver(queue, 1, "once");
  EnterCriticalSection(&queue.lock);
  // Read while the message is still queued, as its entry is gone once it has been taken.
  first = FindNode(queue, 1)->arrived.head->slot;
  LeaveCriticalSection(&queue.lock);
  EXPECT_EQ(Take(queue, 1).bytes, "once");

  std::atomic<bool> done{false};
  Taken result;
  std::thread reader([&] {
    result = Take(queue, 2);
    done = true;
  });
  AwaitPosted(queue, 2, 1);
  EnterCriticalSection(&queue.lock);
  // The test depends on the pool handing out the slot freed last. With another slot the check
  // after the sleep would say nothing about a leftover signal.
  EXPECT_EQ(FindNode(queue, 2)->posted.head->slot, first) << "the freed slot is reused";
  LeaveCriticalSection(&queue.lock);
  Sleep(50);
  EXPECT_FALSE(done) << "the reused slot was still signalled";
  Deliver(queue, 2, "twice");
  reader.join();
  EXPECT_EQ(result.bytes, "twice");
}

TEST(MsgQueueDeathTest, RunningOutOfMemoryEndsTheProcessWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Refuses requests from 1 MiB, 1048576 bytes, upwards. The message below has exactly that size,
  // while smaller requests go to malloc as usual.
  auto refuse_large = [](size_t size) -> void * {
    return size >= (1u << 20) ? nullptr : std::malloc(size);
  };
  // The expected text is matched against standard error alone, so the child first sends its
  // standard output there too.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        MsgQueue queue(refuse_large);
        MsgEventSlot *slot;
        queue.Insert(1, 1 << 20, 0, &slot);
      },
      testing::ExitedWithCode(1),
      "Error 1, process 0:\n   CommunicationThread: memory allocation failed.\n");
}

TEST(MsgQueueDeathTest, TheProcessQueueOutlivesTheProcessEnd) {
  // This style runs the test binary anew for the child, which suits a test that starts threads of
  // its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One thread waits in the queue and another keeps using it while the process ends: the
  // end must not tear the queue down under them.
  EXPECT_EXIT(
      {
        alarm(10);  // a teardown that blocks on the waiter fails too, by the alarm
        std::thread([] {
          char buffer[4];
          int length = sizeof buffer, source;
          // No message of type 77 is sent, so this thread is still waiting inside the queue when
          // the process exits.
          g_MsgQueue.FillBuffer(77, buffer, &length, &source);
        }).detach();
        std::thread([] {
          for (int source;;) g_MsgQueue.Probe(77, &source);
        }).detach();
        AwaitPosted(g_MsgQueue, 77, 1);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MsgQueue, WaitEitherReturnsTheTypeThatArrivedAndTakesNothing) {
  const struct {
    const char *what;
    std::vector<int> before;  // types delivered before the wait
    int expected;
  } cases[] = {
      {"first waits", {4}, 4},
      {"second waits", {9}, 9},
      {"both wait: the first wins", {9, 4}, 4},
      {"another type does not count", {5, 9}, 9},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MsgQueue queue;
    for (int type : c.before) Deliver(queue, type, "w");
    // The order of the arguments decides, not the order of arrival: with 9 delivered before 4 the
    // result is still 4.
    EXPECT_EQ(queue.WaitEither(4, 9), c.expected);
    int source = -7;
    EXPECT_TRUE(queue.Probe(c.expected, &source)) << "the wait took the message";
    for (int type : c.before) EXPECT_TRUE(Take(queue, type).ok);
  }
}

TEST(MsgQueue, WaitEitherSleepsUntilAWatchedTypeArrives) {
  // Both spin times are far shorter than the first sleep, so by then the reader should have
  // stopped spinning and be asleep.
  for (int spin : {0, 200}) {
    SCOPED_TRACE(testing::Message() << "spin " << spin);
    MsgQueue queue;
    queue.spin_us = spin;
    std::atomic<int> woken{-1};
    std::thread reader([&] { woken = queue.WaitEither(0, 1030); });
    Sleep(20);
    Deliver(queue, 1031, "other");
    Sleep(50);
    EXPECT_EQ(woken, -1) << "woken by a type it does not watch";
    Deliver(queue, 1030, "data");
    reader.join();
    EXPECT_EQ(woken, 1030);
    // Both messages are still there, the one that woke the reader and the one it ignored.
    EXPECT_EQ(Take(queue, 1030).bytes, "data");
    EXPECT_EQ(Take(queue, 1031).bytes, "other");
  }
}

// A buffer posted ahead: the writer writes into it, Probe and WaitEither see the message as
// arrived, and the FillBuffer that follows copies nothing (or only a long message's first
// bytes), whether it comes before or after the message.
TEST(MsgQueue, ABufferPostedAheadIsFilledInPlace) {
  const struct {
    const char *what;
    std::string message;
    bool take_first;  // FillBuffer waits before the message arrives
  } cases[] = {
      {"arrives, then taken", "payload", false},
      {"taken, then arrives", "payload", true},
      {"longer than the buffer", "0123456789abcdef", false},
      {"empty", "", true},
  };
  constexpr int kCapacity = 10;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MsgQueue queue;
    std::vector<char> buffer(kCapacity + 4, '#');
    ASSERT_TRUE(queue.Post(1030, buffer.data(), kCapacity));
    // One buffer per type can wait ahead, so a second is refused while the first is unused.
    EXPECT_FALSE(queue.Post(1030, buffer.data(), kCapacity)) << "posted twice";
    int length = kCapacity, source = -7;
    bool fits = false;
    std::thread taker;
    if (c.take_first) {
      taker = std::thread([&] { fits = queue.FillBuffer(1030, buffer.data(), &length, &source); });
      // Gives the taker time to start waiting. Should it be late, the message merely arrives first
      // and the same results are expected.
      Sleep(20);
    }
    MsgEventSlot *slot = nullptr;
    char *target =
        static_cast<char *>(queue.Insert(1030, static_cast<int>(c.message.size()), 5, &slot));
    // The 16-byte message does not fit into 10, so the writer needs a target elsewhere with room
    // for all of it. FillBuffer then copies "0123456789", reports length -1 and returns false.
    const bool in_place = c.message.size() <= kCapacity;
    if (in_place && !c.message.empty()) {
      EXPECT_EQ(target, buffer.data());
    }
    std::memcpy(target, c.message.data(), c.message.size());
    slot->Signal();
    if (!c.take_first) {
      EXPECT_EQ(queue.WaitEither(0, 1030), 1030);
      int probed = -1;
      EXPECT_TRUE(queue.Probe(1030, &probed));
      EXPECT_EQ(probed, 5);
      fits = queue.FillBuffer(1030, buffer.data(), &length, &source);
    } else {
      taker.join();
    }
    EXPECT_EQ(fits, in_place);
    EXPECT_EQ(source, 5);
    const size_t kept = std::min<size_t>(c.message.size(), kCapacity);
    EXPECT_EQ(std::string(buffer.data(), kept), c.message.substr(0, kept));
    // The four marker bytes behind the capacity catch a writer that was given the posted buffer
    // for a message too long for it.
    EXPECT_EQ(std::string(buffer.data() + kCapacity, 4), "####") << "written past the buffer";
    EXPECT_EQ(length, in_place ? static_cast<int>(c.message.size()) : -1);
    int left = -1;
    EXPECT_FALSE(queue.Probe(1030, &left)) << "the message stayed in the queue";
    EXPECT_EQ(Posted(queue, 1030), 0);
    Deliver(queue, 1030, "next");
    EXPECT_EQ(Take(queue, 1030).bytes, "next");
  }
}

// Only a type with nothing waiting or posted takes a buffer ahead; otherwise the message that
// waits is copied as always, in order.
TEST(MsgQueue, ABufferIsNotPostedAheadOfAWaitingMessage) {
  MsgQueue queue;
  Deliver(queue, 1030, "first");
  char buffer[16] = {};
  EXPECT_FALSE(queue.Post(1030, buffer, sizeof buffer));
  EXPECT_EQ(Take(queue, 1030).bytes, "first");
  // By now the type has nothing waiting, so the negative capacity is the one reason left to
  // refuse.
  EXPECT_FALSE(queue.Post(1030, buffer, -1));
  EXPECT_EQ(Posted(queue, 1030), 0);
}

TEST(MsgQueue, TheSpinComesFromTheEnvironment) {
  const struct {
    // A negative number or one with trailing characters, such as "12x", counts as unset and gives
    // the default of 1000000, whereas "0" is a valid choice.
    const char *value;  // null: unset
    int spin;
  } cases[] = {{nullptr, 1000000}, {"0", 0},         {"120", 120},
               {"-3", 1000000},    {"12x", 1000000}, {"", 1000000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("TARVO_QUEUE_SPIN_US", c.value, 1);
    } else {
      unsetenv("TARVO_QUEUE_SPIN_US");
    }
    // Created after the variable is set, because the value is read when a queue is constructed.
    MsgQueue queue;
    EXPECT_EQ(queue.spin_us, c.spin);
  }
  // Leaves the environment without the variable, so queues made by later tests get the default.
  unsetenv("TARVO_QUEUE_SPIN_US");
}

TEST(MsgQueue, StressWithTheWriterOnAnotherThread) {
  constexpr int kTypes = 4;
  constexpr int kMessages = 20000;
  MsgQueue queue;
  // Mixes the types in a fixed pattern that writer and reader can both compute: i = 0 gives -1, i
  // = 1 gives 7 % 4 - 1 = 2, and i = 5 gives 36 % 4 - 1 = -1. Adding 1 turns a type into an array
  // index.
  auto type_of = [](int i) { return (i * 7 + i / 3) % kTypes - 1; };  // types -1 to 2
  std::thread writer([&] {
    int sequence[kTypes] = {};
    for (int i = 0; i < kMessages; ++i) {
      int type = type_of(i);
      // The type and a running number within that type, by which the reader detects both a mix-up
      // of types and a wrong order.
      int payload[2] = {type, sequence[type + 1]++};
      MsgEventSlot *slot = nullptr;
      void *target = queue.Insert(type, sizeof payload, i % 5, &slot);
      std::memcpy(target, payload, sizeof payload);
      slot->Signal();
    }
  });
  // The reader works out in advance how many messages of each type will come; asking for one more
  // would block for ever.
  int count[kTypes] = {};
  for (int i = 0; i < kMessages; ++i) ++count[type_of(i) + 1];
  // Types read one after the other: the first meets posted requests, the rest queued ones.
  for (int t = 0; t < kTypes; ++t) {
    for (int k = 0; k < count[t]; ++k) {
      int payload[2] = {}, length = sizeof payload, source = -1;
      ASSERT_TRUE(queue.FillBuffer(t - 1, payload, &length, &source));
      ASSERT_EQ(length, static_cast<int>(sizeof payload));
      ASSERT_EQ(payload[0], t - 1);
      ASSERT_EQ(payload[1], k) << "out of order";
    }
  }
  writer.join();
  // Read after the join, when no other thread uses the queue; each slot taken during the run must
  // be back in the pool.
  EXPECT_EQ(queue.free_slots, queue.total_slots);
}

}  // namespace
