/*
 * Holds the table's globals and moves a data connection into and out of an entry by atomic
 * operations, without a lock. Publishing stores the event, then the socket, then wakes a waiter;
 * closing swaps the event out first, and that exchange decides which caller goes on to close.
 * Static initialisation also registers a close of every entry for the fatal exit.
 */
#include "transport/proc_table.h"

#include "platform/event.h"
#include "transport/report.h"
#include "transport/socket_routines.h"

std::atomic<bool> g_bEnding{false};
int g_nRecvSource = 0;
ProcTableEntry *pProcTable = nullptr;
HANDLE g_hConnectionPublished = CreateEvent(nullptr, FALSE, FALSE, nullptr);

void PublishDataConnection(ProcTableEntry &entry, SOCKET sock, WSAEVENT event) {
  entry.sock_event.store(event, std::memory_order_release);
  entry.sock.store(sock, std::memory_order_release);
  SetEvent(g_hConnectionPublished);
}

void CloseDataConnection(ProcTableEntry &entry, bool keep_event) {
  WSAEVENT event = entry.sock_event.exchange(nullptr, std::memory_order_acq_rel);
  if (event == nullptr) return;
  SOCKET sock = entry.sock.exchange(INVALID_SOCKET, std::memory_order_acq_rel);
  NT_Tcp_close(sock, keep_event ? nullptr : event);
}

void CloseAllDataConnections(bool keep_events) {
  // A fatal exit can come before the start-up has made the table.
  if (pProcTable == nullptr) return;
  for (int rank = 0; rank < g_nNproc; ++rank) CloseDataConnection(pProcTable[rank], keep_events);
}

namespace {

// The communication thread may still be waiting on the connections' events: they stay.
const bool kClosesOnFatalExit = (nt_tcp_at_fatal_exit(FatalExitStep::CloseDataConnections,
                                                      [] { CloseAllDataConnections(true); }),
                                 true);

}  // namespace
