// Opening a data connection on the first send to a rank, and handing it over to the
// communication thread.
#include <thread>

#include "platform/event.h"
#include "platform/mutex.h"
#include "platform/wait.h"
#include "transport/control.h"
#include "transport/data_channel.h"
#include "transport/job_proof.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/socket_routines.h"
#include "transport/wire.h"

HANDLE g_hCommCommandEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
HANDLE g_hSocketAddedEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
HANDLE AddSocketMutex = CreateMutex(nullptr, FALSE, nullptr);

std::atomic<int> g_nCommCommand{0};
int g_socket_to_add_rank = -1;
SOCKET g_socket_to_add = INVALID_SOCKET;
WSAEVENT g_socket_to_add_event = nullptr;
std::atomic<int> g_nConnectTarget{-1};

namespace {

const bool kStopsOnFatalExit =
    (nt_tcp_at_fatal_exit(FatalExitStep::StopCommunicationThread,
                          [] {
                            nt_tcp_trace(
                                "process %d: nt_tcp_error signalling CommunicationThread to "
                                "exit.\n",
                                g_nIproc);
                            g_nCommCommand.store(kCommExit);
                            SetEvent(g_hCommCommandEvent);
                          }),
     true);

constexpr DWORD kAddSocketMutexWaitMs = 3000;
constexpr DWORD kSocketAddedWaitMs = 10000;
// How long each wait in the proof may last.
constexpr int kProofWaitMs = 10000;
// A refused connect looks at the entry again at least this often; a connection published
// meanwhile ends the wait at once.
constexpr DWORD kRefusedPollMs = 100;

bool HasSocket(const ProcTableEntry &entry) {
  return entry.sock.load(std::memory_order_acquire) != INVALID_SOCKET;
}

void HandOver(int remote_iproc, SOCKET sock, WSAEVENT event) {
  g_socket_to_add_rank = remote_iproc;
  g_socket_to_add = sock;
  g_socket_to_add_event = event;
  ResetEvent(g_hSocketAddedEvent);
  g_nCommCommand.store(kCommAddSocket);
  SetEvent(g_hCommCommandEvent);
  if (WaitForSingleObject(g_hSocketAddedEvent, kSocketAddedWaitMs) != WAIT_OBJECT_0) {
    nt_tcp_errorf(1, "wait for g_hSocketAddedEvent timed out for connection %d", remote_iproc);
  }
  nt_tcp_trace("process %d: established connection to %d\n", g_nIproc, remote_iproc);
}

void OpenDataConnection(int remote_iproc) {
  ProcTableEntry &entry = pProcTable[remote_iproc];
  GetProcessConnectInfo(remote_iproc);

  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT)
    nt_tcp_error("WSACreateEvent failed in ConnectTo", WSAGetLastError());
  SOCKET sock = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (sock == INVALID_SOCKET) nt_tcp_error("socket failed in ConnectTo", WSAGetLastError());
  nt_tcp_trace("connecting to %s on %d\n", entry.host, entry.listen_port);
  if (int error = NT_Tcp_connect(sock, entry.host, entry.listen_port)) {
    nt_tcp_error("NT_Tcp_connect failed in ConnectTo", error);
  }
  const int on = 1;
  if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on) ==
      SOCKET_ERROR) {
    nt_tcp_error("setsockopt failed in ConnectTo", WSAGetLastError());
  }
  if (WSAEventSelect(sock, event, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
    nt_tcp_error("WSAEventSelect failed in ConnectTo", WSAGetLastError());
  }
  // A listener that cannot prove the job's secret is not the rank it claims to be.
  using tarvo::transport::ProofResult;
  const ProofResult proof =
      tarvo::transport::ProveConnection(sock, event, tarvo::transport::ProofChannel::kData,
                                        g_nIproc, kProofWaitMs, entry.host, entry.listen_port);
  if (proof.end == ProofResult::kPeerGone) {
    nt_tcp_errorf(proof.code, "ConnectTo: rank %d went away", remote_iproc);
  }
  if (proof.end == ProofResult::kFailed) {
    nt_tcp_errorf(proof.code, "ConnectTo failed to prove the job to socket %d", remote_iproc);
  }
  char rank[4];
  PutInt32(rank, g_nIproc);
  if (SendBlocking(sock, rank, 4, 0) < 0) {
    nt_tcp_error("send g_nIproc failed in ConnectTo", WSAGetLastError());
  }
  char ack = 0;
  if (int result = ReceiveBlocking(sock, event, &ack, 1, 0)) {
    nt_tcp_errorf(result, "ConnectTo failed to receive ack for socket %d", remote_iproc);
  }
  if (ack == 1) {
    HandOver(remote_iproc, sock, event);
    return;
  }
  // Refused: the peer is connecting to us at the same moment, and its connection, which
  // the communication thread takes, serves both directions. Only one connect runs at a
  // time (AddSocketMutex), so it alone waits on the event.
  NT_Tcp_close(sock, event);
  while (!HasSocket(entry)) WaitForSingleObject(g_hConnectionPublished, kRefusedPollMs);
}

}  // namespace

int ConnectTo(int remote_iproc) {
  if (!IsRank(remote_iproc)) {
    nt_tcp_errorf(1, "ConnectTo failed, invalid remote_iproc: %d\n", remote_iproc);
  }
  if (WaitForSingleObject(AddSocketMutex, kAddSocketMutexWaitMs) != WAIT_OBJECT_0) {
    nt_tcp_errorf(1, "ConnectTo %d failed, wait for AddSocketMutex timed out", remote_iproc);
  }
  ProcTableEntry &entry = pProcTable[remote_iproc];
  // Announced before the entry is looked at: a connection from this rank that the
  // communication thread takes meanwhile either sees the target or is waited for here.
  g_nConnectTarget.store(remote_iproc);
  while (entry.accepting.load()) std::this_thread::yield();
  if (!HasSocket(entry)) OpenDataConnection(remote_iproc);
  g_nConnectTarget.store(-1);
  ReleaseMutex(AddSocketMutex);
  return 1;
}
