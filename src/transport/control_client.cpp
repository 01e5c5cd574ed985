// The client side of the control protocol: one short-lived connection per request.
#include <cstring>

#include "platform/environment.h"
#include "transport/control.h"
#include "transport/control_fields.h"
#include "transport/job_proof.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/socket_routines.h"
#include "transport/wire.h"

namespace {

using namespace control_wire;

// How long each wait in the proof may last.
constexpr int kProofWaitMs = 10000;

// Carries each request over its own connection: the caller lays out the bytes, a ControlConnection
// connects and proves the job, the request goes out, and the call blocks until the whole reply is
// in. Leaving the function closes the connection. Queries, registration and in-done go to rank 0
// at g_pszRootHost, while all-done goes to the address in the peer's table entry, which must be
// filled by then. Failures never come back to the caller, they end the process, so code after a
// Receive can count on a complete reply.
class ControlConnection {
 public:
  // Connects to host and port, where `rank` listens; every failure ends the process with a
  // text naming `routine`.
  ControlConnection(const char *routine, int rank, const char *host, int port) {
    event_ = WSACreateEvent();
    if (event_ == WSA_INVALID_EVENT) {
      nt_tcp_errorf(WSAGetLastError(), "WSACreateEvent failed in %s", routine);
    }
    sock_ = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (sock_ == INVALID_SOCKET) nt_tcp_errorf(WSAGetLastError(), "socket failed in %s", routine);
    if (int error = NT_Tcp_connect(sock_, host, port)) {
      nt_tcp_errorf(error, "%s: NT_Tcp_connect failed", routine);
    }
    // FD_CLOSE is needed besides FD_READ: a server refuses a request by closing without an answer,
    // and the wait for the reply must wake for that too.
    if (WSAEventSelect(sock_, event_, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
      nt_tcp_errorf(WSAGetLastError(), "%s: WSAEventSelect failed", routine);
    }
    using tarvo::transport::ProofResult;
    // The proof comes before the command byte because the server reads nothing else until it
    // holds. It names this process by g_nIproc; `rank` serves only the failure texts.
    const ProofResult proof =
        tarvo::transport::ProveConnection(sock_, event_, tarvo::transport::ProofChannel::kControl,
                                          g_nIproc, kProofWaitMs, host, port);
    if (proof.end == ProofResult::kPeerGone) {
      nt_tcp_errorf(proof.code, "%s: rank %d went away", routine, rank);
    }
    if (proof.end == ProofResult::kFailed) {
      nt_tcp_errorf(proof.code, "%s: the job's proof failed", routine);
    }
  }
  ~ControlConnection() { NT_Tcp_close(sock_, event_); }
  ControlConnection(const ControlConnection &) = delete;
  ControlConnection &operator=(const ControlConnection &) = delete;

  // `rank` only fills a %d in the failure texts; what goes on the wire is in `bytes`.
  void Send(const char *bytes, std::span<const ControlField> fields, int rank = 0) {
    SendControlFields(sock_, bytes, fields, rank);
  }
  void Receive(char *bytes, std::span<const ControlField> fields, int rank = 0,
               bool winsock_code = false) {
    ReceiveControlFields(sock_, event_, bytes, fields, rank, winsock_code);
  }

 private:
  SOCKET sock_ = INVALID_SOCKET;
  WSAEVENT event_ = nullptr;
};

// The order must match the kReg offsets. A send cut after 10 bytes, for example, is past the
// command (1), rank (4) and listen port (4), so it is reported as the control port's.
constexpr ControlField kRegistrationRequest[] = {
    {1, "SendInitDataToRoot: send cmd failed"},
    {4, "SendInitDataToRoot: send iproc failed"},
    {4, "SendInitDataToRoot: send listen port failed"},
    {4, "SendInitDataToRoot: send control port failed"},
    {kHostNameSize, "SendInitDataToRoot: send host name failed"},
    {kExeNameSize, "SendInitDataToRoot: send exe name failed"},
    {4, "SendInitDataToRoot: send pid failed"},
};
constexpr ControlField kRegistrationReply[] = {{1, "SendInitDataToRoot: recv ack failed"}};
// Catches a changed size, 1 + 372 bytes, but not two fields of equal size swapped.
static_assert(ControlFieldsSize(kRegistrationRequest) == 1 + kRegistrationBodySize);

constexpr ControlField kConnectInfoRequest[] = {
    {1, "GetProcessConnectInfo: send cmd failed"},
    {4, "GetProcessConnectInfo: send iproc(%d) to root failed"},
};
constexpr ControlField kConnectInfoReply[] = {
    {kHostNameSize, "GetProcessConnectInfo: receive host name %d failed"},
    {4, "GetProcessConnectInfo: receive listen_port %d failed"},
};
static_assert(ControlFieldsSize(kConnectInfoReply) == kConnectInfoReplySize);

constexpr ControlField kProcessInfoRequest[] = {
    {1, "GetProcessInfo: send cmd failed"},
    {4, "GetProcessInfo: SendBlocking iproc(%d) failed"},
};
constexpr ControlField kProcessInfoReply[] = {
    {kHostNameSize, "GetProcessInfo: receive host %d failed"},
    {kExeNameSize, "GetProcessInfo: receive exename %d failed"},
    {4, "GetProcessInfo: receive process %d pid failed"},
};
static_assert(ControlFieldsSize(kProcessInfoReply) == kProcessInfoReplySize);

// No rank is sent: rank 0 counts messages, not senders, so a process that sent two would complete
// the count early.
constexpr ControlField kInDoneRequest[] = {{1, "SendInDoneMsg: send cmd failed"}};
constexpr ControlField kInDoneReply[] = {{1, "SendInDoneMsg: receive ack failed"}};
constexpr ControlField kAllDoneRequest[] = {{1, "SendAllDoneMsg: send cmd failed"}};
constexpr ControlField kAllDoneReply[] = {{1, "SendAllDoneMsg: receive ack failed"}};

// Asks rank 0 about a rank. Returns the entry that keeps the answer, or null on rank 0,
// whose table the registrations alone write.
ProcTableEntry *QueryRoot(const char *routine, unsigned char command, int rank,
                          std::span<const ControlField> request_fields, char *reply,
                          std::span<const ControlField> reply_fields) {
  char request[kQueryRequestSize];
  request[0] = static_cast<char>(command);
  PutInt32(request + 1, rank);
  ControlConnection connection(routine, 0, g_pszRootHost, g_nRootPort);
  connection.Send(request, request_fields, rank);
  connection.Receive(reply, reply_fields, rank);
  // A rank outside the job does not reach this index: rank 0 closes such a query unanswered, and
  // Receive has then ended the process.
  return g_nIproc != 0 ? &pProcTable[rank] : nullptr;
}

}  // namespace

void SendInitDataToRoot() {
  // The own entry must be complete by now, control_port included, which ControlLoopThread writes
  // before it sets its ready event. Rank 0 refuses a port of 0.
  const ProcTableEntry &own = pProcTable[g_nIproc];
  char request[1 + kRegistrationBodySize] = {};
  request[0] = static_cast<char>(NT_TCP_INIT_DATA_CMD);
  // The kReg offsets leave out the command byte: the host, at kRegHost = 12, starts at
  // request[13].
  char *body = request + 1;
  PutInt32(body + kRegRank, g_nIproc);
  PutInt32(body + kRegListenPort, own.listen_port);
  PutInt32(body + kRegControlPort, own.control_port);
  CopyStringField(body + kRegHost, g_pszHost, kHostNameSize);
  CopyStringField(body + kRegExe, own.exename, kExeNameSize);
  PutInt32(body + kRegPid, own.pid);
  ControlConnection connection("SendInitDataToRoot", 0, g_pszRootHost, g_nRootPort);
  connection.Send(request, kRegistrationRequest);
  char ack;
  // The ack means that rank 0 has published the entry. A refused registration, such as a second
  // one for the same rank, gets none and ends this process.
  connection.Receive(&ack, kRegistrationReply, 0, true);
}

// May block long: rank 0 holds the answer until the rank has registered, up to 2000 ms per
// process, so 16 s in a job of 8. After that it sends an empty host and port 0, which are stored
// like any other answer.
void GetProcessConnectInfo(int rank) {
  char reply[kConnectInfoReplySize];
  if (ProcTableEntry *entry = QueryRoot("GetProcessConnectInfo", NT_TCP_CONNECT_INFO_CMD, rank,
                                        kConnectInfoRequest, reply, kConnectInfoReply)) {
    CopyStringField(entry->host, reply, kHostNameSize);
    entry->listen_port = GetInt32(reply + kHostNameSize);
  }
}

// Unlike the connect query, this one is answered at once. For a rank not yet registered the
// entry's host and exename become empty and its pid 0.
void GetProcessInfo(int rank) {
  char reply[kProcessInfoReplySize];
  if (ProcTableEntry *entry = QueryRoot("GetProcessInfo", NT_TCP_PROCESS_INFO_CMD, rank,
                                        kProcessInfoRequest, reply, kProcessInfoReply)) {
    CopyStringField(entry->host, reply, kHostNameSize);
    CopyStringField(entry->exename, reply + kHostNameSize, kExeNameSize);
    entry->pid = GetInt32(reply + kHostNameSize + kExeNameSize);
  }
}

void SendInDoneMsg() {
  const char command = static_cast<char>(NT_TCP_IN_DONE_CMD);
  ControlConnection connection("SendInDoneMsg", 0, g_pszRootHost, g_nRootPort);
  connection.Send(&command, kInDoneRequest);
  char ack;
  // Rank 0 acknowledges before it raises the count, so returning says nothing about the other
  // processes; g_hAllDoneEvent tells when all are done.
  connection.Receive(&ack, kInDoneReply);
}

// Rank 0 calls this holding g_hInDoneMutex, once the rank's registered_event is set, and for
// itself as well. That cannot deadlock, since all-done is served on another thread that does not
// take the mutex.
void SendAllDoneMsg(int rank) {
  const char command = static_cast<char>(NT_TCP_ALL_DONE_CMD);
  const ProcTableEntry &entry = pProcTable[rank];
  ControlConnection connection("SendAllDoneMsg", rank, entry.host, entry.control_port);
  connection.Send(&command, kAllDoneRequest);
  char ack;
  // The peer acknowledges and closes before it sets g_hAllDoneEvent, so its shut-down cannot cut
  // off this reply.
  connection.Receive(&ack, kAllDoneReply);
}
