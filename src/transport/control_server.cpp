// The server side of the control protocol: the control listener and one thread per request.
// Rank 0 serves registrations, queries about the ranks and the in-done count; every
// process serves all-done and abort.
#include <cstring>

#include "platform/environment.h"
#include "platform/event.h"
#include "platform/handle.h"
#include "platform/interlocked.h"
#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/wait.h"
#include "transport/control.h"
#include "transport/control_fields.h"
#include "transport/eventlog.h"
#include "transport/job_proof.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/socket_routines.h"
#include "transport/wire.h"

HANDLE g_hAllRegisteredEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
HANDLE g_hAllDoneEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
HANDLE g_hInDoneCompleteEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
HANDLE g_hInDoneMutex = CreateMutex(nullptr, FALSE, nullptr);
HANDLE g_hStopControlLoopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);

volatile LONG g_nRegistered = 0;
int g_nInDone = 0;
std::atomic<int> g_nControlClients{0};

namespace {

using namespace control_wire;

constexpr DWORD kRegistrationWaitPerProcessMs = 2000;
// How long a connection may stay silent before each part of its proof, and its command byte.
constexpr int kCommandWaitMs = 10000;
// A request's thread needs little stack. A small one is also reused by the next thread
// instead of being mapped and unmapped again: in a large job rank 0 starts a thread for
// every pair of ranks that connects, and that churn was most of its cost.
constexpr size_t kClientThreadStackSize = 256 * 1024;

struct ControlClientInfo {
  SOCKET sock;
  WSAEVENT event;
};

constexpr ControlField kRegistrationFields[] = {
    {4, "ControlLoopClientThread: recv remote_iproc failed."},
    {4, "ControlLoopClientThread: recv listen port failed."},
    {4, "ControlLoopClientThread: recv control port failed."},
    {kHostNameSize, "ControlLoopClientThread: recv remote_host failed."},
    {kExeNameSize, "ControlLoopClientThread: recv remote_exename failed."},
    {4, "ControlLoopClientThread: recv remote_pid failed."},
};
static_assert(ControlFieldsSize(kRegistrationFields) == kRegistrationBodySize);
constexpr ControlField kRegistrationAck[] = {{1, "ControlLoopClientThread: send ack failed."}};
constexpr ControlField kQueryField[] = {
    {4, "ControlLoopClientThread: ReceiveBlocking query_n failed"}};
// The replies' texts take the rank asked about and the value sent.
constexpr ControlField kConnectInfoFields[] = {
    {kHostNameSize, "ControlLoopClientThread: send host %d failed"},
    {4, "ControlLoopClientThread: send listen_port[%d] %d failed"},
};
constexpr ControlField kProcessInfoFields[] = {
    {kHostNameSize, "ControlLoopClientThread: send host %d failed"},
    {kExeNameSize, "ControlLoopClientThread: send exename %d failed"},
    {4, "ControlLoopClientThread: send process %d id %d failed"},
};
constexpr ControlField kInDoneAck[] = {
    {1, "ControlLoopClientThread: send post_in_done ack failed."}};
constexpr ControlField kAllDoneAck[] = {
    {1, "ControlLoopClientThread: send all_in_done ack failed."}};

const char kAck = 1;

bool IsPort(int port) { return port > 0 && port <= 65535; }

class ControlRequest {
 public:
  ControlRequest(SOCKET sock, WSAEVENT event) : sock_(sock), event_(event) {}
  ~ControlRequest() { Close(); }
  ControlRequest(const ControlRequest &) = delete;
  ControlRequest &operator=(const ControlRequest &) = delete;

  void Serve() {
    // A connection closed, broken or silent before its command asked for nothing: it is
    // closed and written to the event log, and ends nothing.
    if (!AwaitProof()) {
      nt_tcp_log_event("ControlLoopClient connection failed to prove the job.\n");
      return;
    }
    unsigned char command = 0;
    if (ReceiveBlockingTimeout(sock_, event_, reinterpret_cast<char *>(&command), 1, 0,
                               kCommandWaitMs) != 0) {
      nt_tcp_log_event("Failure to read command from ControlLoopClient connection.\n");
      return;
    }
    if (command > kLastControlCommand) {
      nt_tcp_error("Invalid command received from ControlLoopClient connection.\n",
                   static_cast<signed char>(command));
    }
    // Requests meant for rank 0 that reach another process are refused (closed unanswered).
    if (command <= NT_TCP_IN_DONE_CMD && g_nIproc != 0) return;
    switch (command) {
      case NT_TCP_INIT_DATA_CMD:
        return Register();
      case NT_TCP_CONNECT_INFO_CMD:
        return SendConnectInfo();
      case NT_TCP_PROCESS_INFO_CMD:
        return SendProcessInfo();
      case NT_TCP_IN_DONE_CMD:
        return CountInDone();
      case NT_TCP_ALL_DONE_CMD:
        SendControlFields(sock_, &kAck, kAllDoneAck);
        Close();
        SetEvent(g_hAllDoneEvent);
        return;
      default:
        nt_tcp_error("request to abort received", 1);
    }
  }

  // Serving ends with the close, which may come before the last step.
  void Close() {
    if (closed_) return;
    closed_ = true;
    NT_Tcp_close(sock_, event_);
  }

 private:
  // Reads the proof as its bytes come, waiting at most kCommandWaitMs for each; the
  // shut-down ends the wait, so that a connection that proves nothing holds nothing up.
  bool AwaitProof() {
    using tarvo::transport::ProofAcceptor;
    ProofAcceptor proof(tarvo::transport::ProofChannel::kControl);
    if (!proof.Start(sock_)) return false;
    HANDLE waits[] = {event_, g_hStopControlLoopEvent};
    for (;;) {
      switch (proof.Read(sock_)) {
        case ProofAcceptor::Step::kProven:
          return true;
        case ProofAcceptor::Step::kFailed:
          return false;
        case ProofAcceptor::Step::kMore:
          break;
      }
      if (WaitForMultipleObjects(2, waits, FALSE, kCommandWaitMs) != WAIT_OBJECT_0) return false;
      WSANETWORKEVENTS events;
      if (WSAEnumNetworkEvents(sock_, event_, &events) != 0) return false;
    }
  }

  // A registration is published whole, and once per rank: one for a rank outside the job or
  // with a port that cannot be, a second one for a rank, or one claiming this process's rank
  // without its pid, is refused.
  void Register() {
    char body[kRegistrationBodySize];
    ReceiveControlFields(sock_, event_, body, kRegistrationFields);
    const int rank = GetInt32(body + kRegRank);
    const int pid = GetInt32(body + kRegPid);
    if (!IsRank(rank) || !IsPort(GetInt32(body + kRegListenPort)) ||
        !IsPort(GetInt32(body + kRegControlPort))) {
      return;
    }
    if (rank == g_nIproc && pid != static_cast<int>(GetCurrentProcessId())) return;
    ProcTableEntry &entry = pProcTable[rank];
    if (entry.registration_claimed.exchange(true)) return;
    // This process's own entry was filled at start-up and is read by its threads.
    if (rank != g_nIproc) {
      entry.listen_port = GetInt32(body + kRegListenPort);
      entry.control_port = GetInt32(body + kRegControlPort);
      CopyStringField(entry.host, body + kRegHost, kHostNameSize);
      CopyStringField(entry.exename, body + kRegExe, kExeNameSize);
      entry.pid = pid;
    }
    SetEvent(entry.registered_event);
    SendControlFields(sock_, &kAck, kRegistrationAck);
    if (InterlockedIncrement(&g_nRegistered) == g_nNproc) SetEvent(g_hAllRegisteredEvent);
  }

  // The rank asked about, or -1 for one outside the job (the request is then refused).
  int ReceiveQuery() {
    char query[4];
    ReceiveControlFields(sock_, event_, query, kQueryField);
    const int rank = GetInt32(query);
    return IsRank(rank) ? rank : -1;
  }

  // Answered once the rank has registered, or after the registration wait with an empty
  // record; never from a registration still being written.
  void SendConnectInfo() {
    const int rank = ReceiveQuery();
    if (rank < 0) return;
    const ProcTableEntry &entry = pProcTable[rank];
    char reply[kConnectInfoReplySize] = {};
    int port = 0;
    const DWORD wait = static_cast<DWORD>(g_nNproc) * kRegistrationWaitPerProcessMs;
    if (WaitForSingleObject(entry.registered_event, wait) == WAIT_OBJECT_0) {
      CopyStringField(reply, entry.host, kHostNameSize);
      port = entry.listen_port;
    } else {
      nt_tcp_log_event("Sending invalid information for process %d\n", rank);
    }
    PutInt32(reply + kHostNameSize, port);
    SendControlFields(sock_, reply, kConnectInfoFields, rank, port);
  }

  void SendProcessInfo() {
    const int rank = ReceiveQuery();
    if (rank < 0) return;
    const ProcTableEntry &entry = pProcTable[rank];
    char reply[kProcessInfoReplySize] = {};
    int pid = 0;
    if (WaitForSingleObject(entry.registered_event, 0) == WAIT_OBJECT_0) {
      CopyStringField(reply, entry.host, kHostNameSize);
      CopyStringField(reply + kHostNameSize, entry.exename, kExeNameSize);
      pid = entry.pid;
    }
    PutInt32(reply + kHostNameSize + kExeNameSize, pid);
    SendControlFields(sock_, reply, kProcessInfoFields, rank, pid);
  }

  // The in-done that completes the count sends all-done to every rank, the highest first,
  // holding the count's mutex meanwhile. In-done messages beyond the number of processes
  // are refused.
  void CountInDone() {
    WaitForSingleObject(g_hInDoneMutex, INFINITE);
    if (g_nInDone >= g_nNproc) {
      ReleaseMutex(g_hInDoneMutex);
      return;
    }
    SendControlFields(sock_, &kAck, kInDoneAck);
    if (++g_nInDone < g_nNproc) {
      ReleaseMutex(g_hInDoneMutex);
      return;
    }
    for (int rank = g_nNproc - 1; rank >= 0; --rank) {
      WaitForSingleObject(pProcTable[rank].registered_event, INFINITE);
      SendAllDoneMsg(rank);
    }
    ReleaseMutex(g_hInDoneMutex);
    Close();
    SetEvent(g_hInDoneCompleteEvent);
  }

  SOCKET sock_;
  WSAEVENT event_;
  bool closed_ = false;
};

DWORD ControlLoopClientThread(void *parameter) {
  auto *info = static_cast<ControlClientInfo *>(parameter);
  const SOCKET sock = info->sock;
  const WSAEVENT event = info->event;
  delete info;
  {
    ControlRequest request(sock, event);
    request.Serve();
  }
  g_nControlClients.fetch_sub(1);
  return 0;
}

void StartClientThread(SOCKET sock) {
  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT ||
      WSAEventSelect(sock, event, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
    nt_tcp_error("ControlLoopThread: WSAEventSelect failed", WSAGetLastError());
  }
  auto *info = new ControlClientInfo{sock, event};
  g_nControlClients.fetch_add(1);
  HANDLE thread =
      CreateThread(nullptr, kClientThreadStackSize, ControlLoopClientThread, info, 0, nullptr);
  if (thread == nullptr) {
    const int error = static_cast<int>(GetLastError());
    g_nControlClients.fetch_sub(1);
    delete info;
    NT_Tcp_close(sock, event);
    nt_tcp_error("CreateThread failed in ControlLoopThread.", error);
  }
  CloseHandle(thread);
}

}  // namespace

DWORD ControlLoopThread(void *ready_event) {
  SOCKET listener;
  WSAEVENT listen_event;
  if (int error = NT_Tcp_create_bind_socket(&listener, &listen_event, ListenAddressOf(g_pszHost))) {
    nt_tcp_error("ControlLoopThread: NT_Tcp_create_bind_socket failed", error);
  }
  if (WSAEventSelect(listener, listen_event, FD_ACCEPT) == SOCKET_ERROR) {
    nt_tcp_error("ControlLoopThread: WSAEventSelect failed", WSAGetLastError());
  }
  if (listen(listener, SOMAXCONN) == SOCKET_ERROR) {
    nt_tcp_error("ControlThread: listen failed", WSAGetLastError());
  }
  char local_host[kHostNameSize];
  NT_Tcp_get_host_and_port(listener, local_host, &pProcTable[g_nIproc].control_port);
  SetEvent(static_cast<HANDLE>(ready_event));

  HANDLE waits[] = {listen_event, g_hStopControlLoopEvent};
  for (;;) {
    const DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0 + 1) {
      NT_Tcp_close(listener, listen_event);
      return 0;
    }
    if (result != WAIT_OBJECT_0) {
      nt_tcp_error("ControlLoopThread: Wait for a connect event failed", static_cast<int>(result));
    }
    SOCKET sock = accept(listener, nullptr, nullptr);
    if (sock == INVALID_SOCKET) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        ResetEvent(listen_event);
        WSAEventSelect(listener, listen_event, FD_ACCEPT);
        continue;
      }
      if (error == WSAECONNABORTED) continue;  // gone before it was taken
      nt_tcp_error("ControlLoopThread: accept failed", error);
    }
    StartClientThread(sock);
  }
}
