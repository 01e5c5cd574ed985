// The transport's shut-down: the barrier through rank 0, then the threads stop and the
// connections and the process table go.
#include <chrono>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/thread.h"
#include "platform/wait.h"
#include "transport/control.h"
#include "transport/data_channel.h"
#include "transport/eventlog.h"
#include "transport/finish_report.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/startup.h"
#include "transport/transport.h"

namespace {

constexpr DWORD kThreadStopWaitMs = 5000;

// Waits for a thread of the transport to end; one that does not is left alone (it may hold
// a lock) and logged.
bool AwaitThread(HANDLE &thread, const char *timeout_event) {
  if (thread == nullptr) return true;
  if (WaitForSingleObject(thread, kThreadStopWaitMs) != WAIT_OBJECT_0) {
    nt_tcp_log_event("%s", timeout_event);
    return false;
  }
  CloseHandle(thread);
  thread = nullptr;
  return true;
}

bool AwaitControlClients() {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kThreadStopWaitMs);
  while (g_nControlClients.load() > 0) {
    if (std::chrono::steady_clock::now() >= until) {
      nt_tcp_log_event("wait for ControlLoopClientThreads to exit in End timed out");
      return false;
    }
    Sleep(1);
  }
  return true;
}

// True when every thread that uses the process table has ended.
bool StopThreads() {
  SetEvent(g_hStopControlLoopEvent);
  nt_tcp_trace("process %d: MPID_NT_Tcp_End signalling CommunicationThread to exit.\n", g_nIproc);
  g_nCommCommand.store(kCommExit);
  SetEvent(g_hCommCommandEvent);
  const bool communication =
      AwaitThread(g_hCommunicationThread, "wait for CommThread to exit in End timed out");
  const bool control =
      AwaitThread(g_hControlLoopThread, "wait for ControlLoopThread to exit in End timed out") &&
      AwaitControlClients();
  return communication && control;
}

}  // namespace

int MPID_NT_Tcp_End() {
  g_bEnding.store(true);
  if (g_nNproc > 1) {
    SendInDoneMsg();
    WaitForSingleObject(g_hAllDoneEvent, INFINITE);
    if (g_nIproc == 0) WaitForSingleObject(g_hInDoneCompleteEvent, INFINITE);
  }
  // A thread that did not stop keeps its sockets and the table.
  if (StopThreads() && pProcTable != nullptr) {
    CloseAllDataConnections();
    for (int rank = 0; rank < g_nNproc; ++rank) CloseHandle(pProcTable[rank].registered_event);
    delete[] pProcTable;
    pProcTable = nullptr;
  }
  // The launcher learns that this rank has come to the end of its job.
  ReportFinish();
  return WSACleanup();
}
