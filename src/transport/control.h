// The control protocol between the processes of a job, over short-lived connections to each
// process's control port: one command byte, then fixed-width fields (integers little-endian
// signed 32-bit, strings NUL-terminated inside their field).
#pragma once

#include <atomic>

#include "platform/win_types.h"
#include "transport/proc_table.h"

enum NtTcpCommand : unsigned char {
  NT_TCP_INIT_DATA_CMD = 0,     // registration, to rank 0
  NT_TCP_CONNECT_INFO_CMD = 1,  // where a rank listens for data, from rank 0
  NT_TCP_PROCESS_INFO_CMD = 2,  // a rank's host, executable and pid, from rank 0
  NT_TCP_IN_DONE_CMD = 3,       // this process reached the end, to rank 0
  NT_TCP_ALL_DONE_CMD = 4,      // every process reached it, from rank 0
  NT_TCP_ABORT_CMD = 5,
};
constexpr unsigned kLastControlCommand = NT_TCP_ABORT_CMD;

// Field offsets and sizes of the messages, from the start of the request or reply.
namespace control_wire {
// Registration request (after the command byte): rank, listen_port, control_port, host,
// exename, pid. Reply: one acknowledgement byte.
constexpr int kRegRank = 0, kRegListenPort = 4, kRegControlPort = 8, kRegHost = 12;
constexpr int kRegExe = kRegHost + kHostNameSize, kRegPid = kRegExe + kExeNameSize;
constexpr int kRegistrationBodySize = kRegPid + 4;  // 372; the request is 373 bytes
// Connect-information reply: host, listen_port.
constexpr int kConnectInfoReplySize = kHostNameSize + 4;  // 104
// Process-information reply: host, exename, pid.
constexpr int kProcessInfoReplySize = kHostNameSize + kExeNameSize + 4;  // 360
constexpr int kQueryRequestSize = 1 + 4;  // command byte and the rank asked about
}  // namespace control_wire

// Start-up state.
extern bool g_bLaunched;  // started by the job launcher (its variables were set)
extern char g_pszJobId[100];
extern char g_pszRootHost[kHostNameSize];
extern int g_nRootPort;
extern char g_pszHost[kHostNameSize];  // the name this process advertises

// Made at load, never closed (late requests may still reach them).
extern HANDLE g_hAllRegisteredEvent;
extern HANDLE g_hAllDoneEvent;
extern HANDLE g_hInDoneCompleteEvent;
extern HANDLE g_hInDoneMutex;
extern HANDLE g_hStopControlLoopEvent;

// Rank 0's counters.
extern volatile LONG g_nRegistered;  // interlocked
extern int g_nInDone;                // under g_hInDoneMutex

// ControlLoopClientThreads still running; the shut-down waits for them before it frees the
// process table.
extern std::atomic<int> g_nControlClients;

// The client side: each opens a connection, sends one request, reads the reply, closes.
void SendInitDataToRoot();
void GetProcessConnectInfo(int rank);
void GetProcessInfo(int rank);
void SendInDoneMsg();
void SendAllDoneMsg(int rank);  // at the host and control port of its entry

// Thread routine: the control listener. Sets the event passed as its parameter once the
// listener is up; ends on g_hStopControlLoopEvent.
DWORD ControlLoopThread(void *ready_event);
