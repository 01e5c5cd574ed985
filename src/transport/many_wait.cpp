#include "transport/many_wait.h"

#include <algorithm>

#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/thread.h"
#include "platform/wait.h"
#include "transport/report.h"

bool g_bHandlesChanged = false;

namespace {

constexpr int kGroupSize = MAXIMUM_WAIT_OBJECTS - 1;  // and the thread's stop event
constexpr int kMaxWaitHelpers = MAXIMUM_WAIT_OBJECTS;

struct WaitHelperInfo {
  HANDLE stop;      // ends the thread's current wait
  HANDLE go;        // starts a wait
  HANDLE done;      // the wait has ended
  HANDLE *handles;  // the thread's group inside the caller's set
  int count;
};

WaitHelperInfo g_WaitHelperInfo[kMaxWaitHelpers];
HANDLE g_hWaitHelpers[kMaxWaitHelpers];
int g_nWaitHelpers = 0;
// Wait threads whose groups exist in the current set. The others stay parked on their go
// event: they wait on no handle, and nobody waits for them.
int g_nActiveHelpers = 0;

// Between go and done only; the caller changes neither the set nor the info meanwhile.
DWORD WaitHelperThread(void *parameter) {
  auto *info = static_cast<WaitHelperInfo *>(parameter);
  HANDLE own[MAXIMUM_WAIT_OBJECTS];
  own[0] = info->stop;
  int count = 0;
  for (bool first = true;; first = false) {
    WaitForSingleObject(info->go, INFINITE);
    ResetEvent(info->go);
    if (first || g_bHandlesChanged) {
      count = info->count;
      std::copy(info->handles, info->handles + count, own + 1);
    }
    WaitForMultipleObjects(static_cast<DWORD>(count + 1), own, FALSE, INFINITE);
    SetEvent(info->done);
  }
}

void StartWaitHelper(WaitHelperInfo &info, HANDLE &thread) {
  info.stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  info.go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  info.done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  thread = info.stop && info.go && info.done
               ? CreateThread(nullptr, 0, WaitHelperThread, &info, 0, nullptr)
               : nullptr;
  if (thread == nullptr) nt_tcp_error("CreateThread failed in MyWaitForMultipleObjects", 1);
}

// Hands each group of 63 handles, in order, to its wait thread, starting threads as needed.
void AssignGroups(int count, HANDLE *handles) {
  int groups = (count + kGroupSize - 1) / kGroupSize;
  for (int k = 0; k < groups; ++k) {
    WaitHelperInfo &info = g_WaitHelperInfo[k];
    info.handles = handles + k * kGroupSize;
    info.count = std::min(kGroupSize, count - k * kGroupSize);
    if (k == g_nWaitHelpers) {
      StartWaitHelper(info, g_hWaitHelpers[k]);
      ++g_nWaitHelpers;
    }
  }
  g_nActiveHelpers = groups;
}

}  // namespace

int MyWaitForMultipleObjects(int count, HANDLE *handles, DWORD timeout_ms) {
  if (count < static_cast<int>(MAXIMUM_WAIT_OBJECTS)) {
    return static_cast<int>(
        WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, timeout_ms));
  }
  if (count > kMaxWaitHelpers * kGroupSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<int>(WAIT_FAILED);
  }
  if (g_bHandlesChanged || g_nActiveHelpers == 0) AssignGroups(count, handles);

  HANDLE done[kMaxWaitHelpers];
  for (int k = 0; k < g_nActiveHelpers; ++k) {
    done[k] = g_WaitHelperInfo[k].done;
    ResetEvent(g_WaitHelperInfo[k].stop);
    SetEvent(g_WaitHelperInfo[k].go);
  }
  const auto active = static_cast<DWORD>(g_nActiveHelpers);
  // On a time-out the wait threads are stopped as after a wake-up, so that they are all back
  // on their go events when the call returns.
  const bool woken = WaitForMultipleObjects(active, done, FALSE, timeout_ms) != WAIT_TIMEOUT;
  for (int k = 0; k < g_nActiveHelpers; ++k) SetEvent(g_WaitHelperInfo[k].stop);
  WaitForMultipleObjects(active, done, TRUE, INFINITE);
  for (int k = 0; k < g_nActiveHelpers; ++k) ResetEvent(g_WaitHelperInfo[k].done);
  g_bHandlesChanged = false;
  return woken ? 0 : static_cast<int>(WAIT_TIMEOUT);
}
