// The process table and the process-wide state of the transport, shared by its threads.
//
// Who writes what: on rank 0 an entry's registration fields (ports, pid, host, exename) are
// written once, whole, by the registration of that rank and read only after its
// registered_event; on the other ranks they are written and read by the user's thread alone.
// The data connection (sock, sock_event) is published by the communication thread and read
// by the user's thread.
#pragma once

#include <atomic>

#include "platform/winsock.h"
#include "transport/process.h"

// The largest job: ranks travel in 11 bits of a packet, and eager data types (rank + 1)
// stay below the first rendezvous type (1024).
constexpr int kMaxProcesses = 1023;

constexpr int kHostNameSize = 100;  // host fields, terminator included
constexpr int kExeNameSize = 256;   // exename fields, terminator included

struct ProcTableEntry {
  std::atomic<SOCKET> sock{INVALID_SOCKET};
  std::atomic<WSAEVENT> sock_event{nullptr};  // non-null marks a live connection
  int listen_port = 0;
  int control_port = 0;
  int pid = 0;
  char host[kHostNameSize] = {};
  char exename[kExeNameSize] = {};
  HANDLE registered_event = nullptr;  // manual-reset; set on rank 0 once the rank registered
  // Rank 0: taken by the first registration of the rank, so that a second one is refused.
  std::atomic<bool> registration_claimed{false};
  // Set while the communication thread takes a connection from this rank without holding
  // AddSocketMutex, so that a connect to the same rank waits for the outcome.
  std::atomic<bool> accepting{false};
};

// Set by the shut-down: a data connection closed by its peer is then dropped quietly.
extern std::atomic<bool> g_bEnding;
// The source of the message last taken by Recv or found by NT_PIprobe.
extern int g_nRecvSource;
// g_nNproc entries indexed by rank; null before the start-up and after the shut-down.
extern ProcTableEntry *pProcTable;

inline bool IsRank(int rank) { return rank >= 0 && rank < g_nNproc; }

// Publishes a data connection in the entry (the event first: sock is what readers test),
// then sets g_hConnectionPublished.
void PublishDataConnection(ProcTableEntry &entry, SOCKET sock, WSAEVENT event);
// Auto-reset; set whenever a data connection has been published, so that a thread waiting
// for an entry's connection (ConnectTo, refused) wakes as soon as it is in.
extern HANDLE g_hConnectionPublished;
// Closes the entry's data connection, if it has one. Whoever takes the event closes; a
// second closer finds nothing, so two threads closing at once close once. The event is
// closed too unless keep_event: a thread may still be waiting on it.
void CloseDataConnection(ProcTableEntry &entry, bool keep_event = false);
// The same for every entry of the table, when there is one.
void CloseAllDataConnections(bool keep_events = false);
