/*
 * Starts four threads on one routine and checks their handles, exit codes, ids, thread-local slots
 * and a shared counter. A start event holds the threads back, so the test can look at them first
 * while they run and again after they end. A second test checks that a flags argument of 4, or a
 * null routine, yields no thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/interlocked.h"
#include "platform/thread.h"
#include "platform/tls.h"
#include "platform/wait.h"

namespace {

struct Work {
  HANDLE start;
  DWORD seen_id = 0;
  DWORD tls_index = 0;
  void *tls_seen = nullptr;
  volatile LONG *counter = nullptr;
};

DWORD Routine(void *parameter) {
  auto *work = static_cast<Work *>(parameter);
  WaitForSingleObject(work->start, INFINITE);
  work->seen_id = GetCurrentThreadId();
  work->tls_seen = TlsGetValue(work->tls_index);  // this thread never set it
  TlsSetValue(work->tls_index, work);
  for (int i = 0; i < 1000; ++i) InterlockedIncrement(work->counter);
  return 42;
}

TEST(Thread, RunsSignalsItsHandleAndKeepsItsExitCode) {
  volatile LONG counter = 0;
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 0;
  TlsSetValue(slot, &mine);

  // Manual-reset, so one SetEvent releases all four threads; an auto-reset event would let a
  // single one through.
  HANDLE start = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // The threads keep pointers to these elements, so the vector must not grow or go away while they
  // run.
  std::vector<Work> work(4, Work{start, 0, slot, nullptr, &counter});
  std::vector<HANDLE> threads;
  std::vector<DWORD> ids;
  for (auto &w : work) {
    DWORD id = 0;
    threads.push_back(CreateThread(nullptr, 0, Routine, &w, 0, &id));
    ASSERT_NE(threads.back(), nullptr);
    ids.push_back(id);
  }
  // Nobody has set the start event yet, so the thread cannot have ended and these checks do not
  // race.
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(threads[0], &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(threads[0], 0), WAIT_TIMEOUT);

  SetEvent(start);
  EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, 10000), WAIT_OBJECT_0);
  for (size_t i = 0; i < threads.size(); ++i) {
    EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(work[i].seen_id, ids[i]);
    EXPECT_NE(ids[i], GetCurrentThreadId());
    EXPECT_EQ(work[i].tls_seen, nullptr);
    CloseHandle(threads[i]);
  }
  // Four threads times 1000 increments; a lost update would leave less.
  EXPECT_EQ(counter, 4000);
  EXPECT_EQ(InterlockedIncrement(&counter), 4001);
  // Each thread stored its own pointer in the same slot, yet this thread's value stands.
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
  CloseHandle(start);
}

TEST(Thread, RefusesCreationFlags) {
  Work work{nullptr};
  EXPECT_EQ(CreateThread(nullptr, 0, Routine, &work, 4, nullptr), nullptr);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &work, 0, nullptr), nullptr);
}

}  // namespace
