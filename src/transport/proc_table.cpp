#include "transport/proc_table.h"

#include "platform/event.h"
#include "transport/socket_routines.h"

int g_nIproc = 0;
int g_nNproc = 1;
bool g_bVerbose = false;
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
  if (pProcTable == nullptr) return;
  for (int rank = 0; rank < g_nNproc; ++rank) CloseDataConnection(pProcTable[rank], keep_events);
}
