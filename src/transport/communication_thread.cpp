// The communication thread: accepts data connections, takes over those that ConnectTo
// opened, and reads every connection into the message queue.
//
// No connection can hold the thread up: each one is read only as far as its bytes have come
// (the proof of the job, the hand-shake's rank, a frame's header, its payload), and the
// reading goes on from there in a later pass.
//
// Reading passes are shared. A user thread that spins in the message queue, waiting for a
// message, runs passes over the established connections itself (see MsgQueue::assist), and
// meanwhile this thread only watches for commands and new connections. One pass runs at a
// time, under the pass lock; everything else (hand-shakes, adding and removing connections,
// the failures of a connection) stays with this thread.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/socket_ready_set.h"
#include "platform/wait.h"
#include "transport/control.h"
#include "transport/data_channel.h"
#include "transport/eventlog.h"
#include "transport/frame_reader.h"
#include "transport/job_proof.h"
#include "transport/many_wait.h"
#include "transport/msg_queue.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/socket_routines.h"
#include "transport/spin.h"
#include "transport/wire.h"

namespace {

using Clock = std::chrono::steady_clock;

using tarvo::transport::FrameReader;
using tarvo::transport::FrameReport;
using tarvo::transport::ProofAcceptor;

constexpr int kHandshakeSize = 4;  // the connecting rank
// Accepted connections whose rank has not come yet are kept this long. Every other rank may
// connect at the same moment (each runs one ConnectTo at a time), so room is kept for all of
// them and a few more; only beyond that is the oldest given up.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr int kSpareHandshakes = 64;
// The spin after activity covers a loopback round trip, so that a reply is caught awake.
constexpr int kDefaultSpinUs = 250;
// While user threads read, how often this thread looks whether they still do. They wake it
// when they stop to sleep, and read on their own whenever they wait (for a message, or for
// room to send), so this is a backstop: a wake-up every millisecond would cost a busy host
// far more than it could save.
constexpr DWORD kAssistedWaitMs = 100;

struct Connection {
  SOCKET sock;
  WSAEVENT event;
  int rank;  // -1 until the hand-shake is in
  Clock::time_point accepted_at;
  char handshake[kHandshakeSize];  // the hand-shake's rank as it comes in
  int handshake_bytes;
  std::optional<FrameReader> frames;  // once the rank is known
  // A failure met by a user thread's pass, left for this thread to deal with.
  std::optional<FrameReport> failure;
  // An accepted connection's proof of the job, until it is given.
  std::optional<ProofAcceptor> proof;

  bool HasStagedWork() const { return frames && frames->HasStagedWork(); }
};

bool HasSocket(const ProcTableEntry &entry) {
  return entry.sock.load(std::memory_order_acquire) != INVALID_SOCKET;
}

class CommunicationLoop;

// The pass lock, and the loop it guards while the thread runs (null before and after).
std::mutex g_pass_lock;
CommunicationLoop *g_loop = nullptr;

bool AssistReading();

class CommunicationLoop {
 public:
  CommunicationLoop() = default;
  CommunicationLoop(const CommunicationLoop &) = delete;
  CommunicationLoop &operator=(const CommunicationLoop &) = delete;
  ~CommunicationLoop() {
    if (ready_event_ != nullptr) WSACloseEvent(ready_event_);
  }

  DWORD Run(HANDLE ready) {
    connections_.reserve(static_cast<size_t>(g_nNproc + MaxPendingHandshakes()));
    OpenListener();
    {
      std::lock_guard lock(g_pass_lock);
      g_loop = this;
    }
    g_MsgQueue.assist.store(AssistReading);
    SetEvent(ready);

    Clock::time_point busy_at{};
    bool backlog = false;  // a stage still holds work after the last pass
    for (;;) {
      const bool polled = !backlog && WaitForWork(busy_at);
      std::lock_guard lock(g_pass_lock);
      bool busy = false;
      if (CommandWaiting()) {
        if (g_nCommCommand.load() == kCommExit) {
          Exit();
          return 0;
        }
        busy |= TakeOverHandedSocket();
      }
      if (!polled) PollSockets();
      if (ready_[0] != 0) busy |= AcceptWaiting();
      busy |= ServicePolled(false, &backlog);
      ExpireHandshakes();
      if (busy) busy_at = Clock::now();
    }
  }

  // A user thread's pass: the established connections only. True when bytes came in.
  bool AssistPass() {
    PollSockets();
    return ServicePolled(true, nullptr);
  }

 private:
  void OpenListener() {
    ready_event_ = WSACreateEvent();
    if (!ready_set_.Valid() || ready_event_ == WSA_INVALID_EVENT ||
        ready_set_.Select(ready_event_) == SOCKET_ERROR) {
      nt_tcp_error("CommunicationThread: poll failed", WSAGetLastError());
    }
    if (int error =
            NT_Tcp_create_bind_socket(&listener_, &listen_event_, ListenAddressOf(g_pszHost))) {
      nt_tcp_error("CommunicationThread: NT_Tcp_create_bind_socket failed", error);
    }
    if (WSAEventSelect(listener_, listen_event_, FD_ACCEPT) == SOCKET_ERROR) {
      nt_tcp_error("CommunicationThread: WSAEventSelect failed for listen_socket",
                   WSAGetLastError());
    }
    if (listen(listener_, SOMAXCONN) == SOCKET_ERROR) {
      nt_tcp_error("CommunicationThread: listen failed", WSAGetLastError());
    }
    Watch(listener_);
    // The entry keeps the advertised host; only the port is taken from the listener.
    char local_host[kHostNameSize];
    NT_Tcp_get_host_and_port(listener_, local_host, &pProcTable[g_nIproc].listen_port);
  }

  // Polls the sockets for a short while after activity, then sleeps until a command comes
  // or a socket is ready: one event stands for the listener and every connection, so the
  // wait stays one system wait however many ranks the job has. While user threads read the
  // connections, only commands and new connections are waited for. True when the sockets'
  // poll results are fresh.
  bool WaitForWork(Clock::time_point busy_at) {
    static const std::chrono::microseconds spin(
        tarvo::transport::SpinMicroseconds("TARVO_READER_SPIN_US", kDefaultSpinUs));
    // Hand-shakes under way are this thread's own to read.
    if (Assisted() && pending_ == 0) {
      HANDLE few[] = {g_hCommCommandEvent, listen_event_, g_MsgQueue.assist_ended};
      WaitForMultipleObjects(3, few, FALSE, kAssistedWaitMs);
      return false;
    }
    bool polled = false;
    auto work = [this, &polled] {
      if (CommandWaiting() || (Assisted() && pending_ == 0)) return true;
      std::unique_lock lock(g_pass_lock, std::try_to_lock);
      // Busy: a user thread's pass is reading.
      polled = lock.owns_lock() && PollSockets() > 0;
      return polled;
    };
    if (Clock::now() - busy_at < spin && tarvo::transport::SpinUntil(work, spin, busy_at)) {
      return polled;
    }
    HANDLE waits[] = {g_hCommCommandEvent, ready_event_};
    if (MyWaitForMultipleObjects(2, waits, HandshakeWaitMs()) == static_cast<int>(WAIT_FAILED)) {
      nt_tcp_error("CommunicationThread: Wait failed", static_cast<int>(GetLastError()));
    }
    return false;
  }

  static int MaxPendingHandshakes() { return g_nNproc + kSpareHandshakes; }

  // How long a sleep may last: until the oldest hand-shake under way runs out of time, so
  // that a silent connection is closed on time while nothing else happens.
  DWORD HandshakeWaitMs() const {
    if (pending_ == 0) return INFINITE;
    auto oldest = Clock::time_point::max();
    for (const Connection &c : connections_) {
      if (c.rank < 0) oldest = std::min(oldest, c.accepted_at);
    }
    const auto left = oldest + kHandshakeTimeout - Clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::max<decltype(ms)>(ms, 0));
  }

  static bool Assisted() { return g_MsgQueue.assisting.load(std::memory_order_relaxed) > 0; }

  static bool CommandWaiting() {
    return WaitForSingleObject(g_hCommCommandEvent, 0) == WAIT_OBJECT_0;
  }

  // The listener and every connection, in one poll without waiting; returns how many have
  // events. Under the pass lock. The poll costs what the ready sockets cost, so that the
  // spins of a rank with hundreds of connections stay cheap.
  int PollSockets() {
    if (ready_set_.Ready(&ready_sockets_, 0) == SOCKET_ERROR) {
      nt_tcp_error("CommunicationThread: poll failed", WSAGetLastError());
    }
    ready_.assign(connections_.size() + 1, 0);
    for (SOCKET sock : ready_sockets_) {
      if (sock == listener_) {
        ready_[0] = 1;
      } else if (auto found = index_.find(sock); found != index_.end()) {
        ready_[static_cast<size_t>(found->second) + 1] = 1;
      }
    }
    return static_cast<int>(ready_sockets_.size());
  }

  void Watch(SOCKET sock) {
    if (ready_set_.Add(sock) == SOCKET_ERROR) {
      nt_tcp_error("CommunicationThread: poll failed", WSAGetLastError());
    }
  }

  // Services each connection that the last poll found ready or whose stage holds work, the
  // most recently added first; a connection added since that poll waits for the next. In a
  // user thread's pass only established connections are read, and a failure is kept for
  // this thread, which deals with it in its next pass. *backlog: whether a stage still holds
  // work afterwards.
  bool ServicePolled(bool assisting, bool *backlog) {
    const int polled = static_cast<int>(ready_.size()) - 1;
    bool busy = false;
    bool left = false;
    for (int i = std::min(polled, static_cast<int>(connections_.size())) - 1; i >= 0; --i) {
      Connection &c = connections_[static_cast<size_t>(i)];
      const bool ready = ready_[static_cast<size_t>(i) + 1] != 0 || c.HasStagedWork();
      if (assisting ? !ready || !c.frames || c.failure : !ready && !c.failure) continue;
      busy |= assisting ? Assist(c) : Service(i);
      left |= i < static_cast<int>(connections_.size()) &&
              connections_[static_cast<size_t>(i)].HasStagedWork();
    }
    if (backlog) *backlog = left;
    return busy;
  }

  static bool Assist(Connection &c) {
    const FrameReport report = c.frames->Read();
    if (report.failed) c.failure = report;
    return report.progress;
  }

  void Add(SOCKET sock, WSAEVENT event, int rank) {
    Watch(sock);
    index_[sock] = static_cast<int>(connections_.size());
    connections_.push_back(Connection{sock, event, rank, Clock::now(), {}, 0, {}, {}, {}});
    if (rank >= 0) connections_.back().frames.emplace(sock, rank);
    if (rank < 0) ++pending_;
  }

  // Before the connection's socket is closed.
  void Remove(int i) {
    const Connection &c = connections_[static_cast<size_t>(i)];
    if (c.rank < 0) --pending_;
    ready_set_.Remove(c.sock);
    index_.erase(c.sock);
    connections_.erase(connections_.begin() + i);
    for (size_t j = static_cast<size_t>(i); j < connections_.size(); ++j) {
      index_[connections_[j].sock] = static_cast<int>(j);
    }
  }

  void CloseAndRemove(int i) {
    const SOCKET sock = connections_[static_cast<size_t>(i)].sock;
    const WSAEVENT event = connections_[static_cast<size_t>(i)].event;
    Remove(i);
    NT_Tcp_close(sock, event);
  }

  bool TakeOverHandedSocket() {
    if (g_nCommCommand.load() != kCommAddSocket) return false;
    nt_tcp_trace("process %d: Add socket command.\n", g_nIproc);
    const int rank = g_socket_to_add_rank;
    if (!IsRank(rank)) nt_tcp_errorf(1, "g_socket_to_add_rank out of range: %d", rank);
    PublishDataConnection(pProcTable[rank], g_socket_to_add, g_socket_to_add_event);
    Add(g_socket_to_add, g_socket_to_add_event, rank);
    ResetEvent(g_hCommCommandEvent);
    SetEvent(g_hSocketAddedEvent);
    return true;
  }

  bool AcceptWaiting() {
    bool accepted = false;
    for (;;) {
      SOCKET sock = accept(listener_, nullptr, nullptr);
      if (sock == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) return accepted;
        if (error == WSAECONNABORTED) continue;  // gone before it was taken
        nt_tcp_error("CommunicationThread: accept failed", error);
      }
      accepted = true;
      const int on = 1;
      if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on),
                     sizeof on) == SOCKET_ERROR) {
        nt_tcp_error("setsockopt failed", WSAGetLastError());
      }
      WSAEVENT event = WSACreateEvent();
      if (event == WSA_INVALID_EVENT) {
        nt_tcp_error("WSACreateEvent failed after accepting socket", WSAGetLastError());
      }
      if (WSAEventSelect(sock, event, FD_READ | FD_CLOSE) == SOCKET_ERROR) {
        nt_tcp_error("WSAEventSelect failed after accepting socket", WSAGetLastError());
      }
      if (pending_ == MaxPendingHandshakes()) DropOldestHandshake();
      Add(sock, event, -1);
      Connection &added = connections_.back();
      added.proof.emplace(tarvo::transport::ProofChannel::kData);
      if (!added.proof->Start(sock)) DropUnproven(static_cast<int>(connections_.size()) - 1);
    }
  }

  void DropOldestHandshake() {
    for (int i = 0; i < static_cast<int>(connections_.size()); ++i) {
      if (connections_[static_cast<size_t>(i)].rank < 0) {
        DropHandshake(i);
        return;
      }
    }
  }

  // A connection whose rank never came is closed and written to the event log.
  void DropHandshake(int i) {
    CloseAndRemove(i);
    nt_tcp_log_event("ReceiveBlocking remote_iproc failed after accepting socket\n");
  }

  // A connection that does not prove the job, or claims a rank other than the one it proved,
  // is closed and written to the event log: it concerns no rank.
  void DropUnproven(int i) {
    CloseAndRemove(i);
    nt_tcp_log_event("Data connection failed to prove the job after accepting socket\n");
  }

  // A connection that never sends its rank is closed; it concerns no rank yet.
  void ExpireHandshakes() {
    if (pending_ == 0) return;
    const auto now = Clock::now();
    for (int i = static_cast<int>(connections_.size()) - 1; i >= 0; --i) {
      const Connection &c = connections_[static_cast<size_t>(i)];
      if (c.rank < 0 && now - c.accepted_at > kHandshakeTimeout) DropHandshake(i);
    }
  }

  bool Service(int i) {
    Connection &c = connections_[static_cast<size_t>(i)];
    if (c.rank < 0) return ReadHandshake(i);
    const FrameReport report = c.failure ? *c.failure : c.frames->Read();
    if (report.failed) HeaderFailed(i, report);
    return report.progress;
  }

  bool ReadHandshake(int i) {
    Connection &c = connections_[static_cast<size_t>(i)];
    bool proved = false;
    if (c.proof && !c.proof->proven()) {
      switch (c.proof->Read(c.sock)) {
        case ProofAcceptor::Step::kMore:
          return false;
        case ProofAcceptor::Step::kFailed:
          DropUnproven(i);
          return true;
        case ProofAcceptor::Step::kProven:
          proved = true;
          break;  // the rank may have come with it
      }
    }
    const int n =
        recv(c.sock, c.handshake + c.handshake_bytes, kHandshakeSize - c.handshake_bytes, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return proved;
    // Closed or broken before its rank came: it concerns no rank, and is only dropped.
    if (n <= 0) {
      DropHandshake(i);
      return true;
    }
    c.handshake_bytes += n;
    if (c.handshake_bytes < kHandshakeSize) return true;
    const int rank = GetInt32(c.handshake);
    if (rank != c.proof->rank()) {
      DropUnproven(i);
      return true;
    }
    if (!IsRank(rank)) {
      nt_tcp_errorf(1, "CommunicationThread: Process out of range, remote_iproc: %d\n", rank);
    }
    if (!TakeOrRefuse(c.sock, c.event, rank)) {
      CloseAndRemove(i);
      return true;
    }
    c.rank = rank;
    c.frames.emplace(c.sock, rank);
    --pending_;
    nt_tcp_trace("process %d: socket accepted and inserted in location %d\n", g_nIproc, rank);
    return true;
  }

  // Whether a connection from `rank` is taken. The lower rank's connection survives when two
  // processes connect to each other at once; any other connection is taken when the rank has
  // none yet. The acknowledgement goes out before the connection is published, so that no
  // frame of this process can precede it.
  static bool TakeOrRefuse(SOCKET sock, WSAEVENT event, int rank) {
    ProcTableEntry &entry = pProcTable[rank];
    if (WaitForSingleObject(AddSocketMutex, 0) == WAIT_OBJECT_0) {
      const bool take = !HasSocket(entry);
      SendAck(sock, take, rank, false);
      if (take) PublishDataConnection(entry, sock, event);
      ReleaseMutex(AddSocketMutex);
      return take;
    }
    // ConnectTo runs in this process. Marked first, so that a ConnectTo to this rank that
    // starts meanwhile waits for the outcome (see ConnectTo).
    entry.accepting.store(true);
    const bool take = g_nConnectTarget.load() == rank ? g_nIproc > rank : !HasSocket(entry);
    SendAck(sock, take, rank, true);
    if (take) PublishDataConnection(entry, sock, event);
    entry.accepting.store(false);
    return take;
  }

  // A refusal while ConnectTo runs reports code 1, the others the Winsock error.
  static void SendAck(SOCKET sock, bool take, int rank, bool busy) {
    const char ack = take ? 1 : 0;
    if (SendBlocking(sock, &ack, 1, 0) == 1) return;
    if (take) {
      nt_tcp_errorf(WSAGetLastError(), "send add_socket_ack(1) failed for socket %d", rank);
    }
    nt_tcp_errorf(busy ? 1 : WSAGetLastError(), "send add_socket_ack(0) failed for socket %d",
                  rank);
  }

  // The header could not be read on (error 0: the peer closed). Between frames, once the
  // shut-down has begun, the connection is only dropped.
  void HeaderFailed(int i, const FrameReport &report) {
    const Connection &c = connections_[static_cast<size_t>(i)];
    const int error = report.error;
    if (report.header_bytes >= 4) {
      nt_tcp_errorf(error != 0 ? error : 1,
                    "CommunicationThread: Receiving length failed from socket %d", c.rank);
    }
    // A peer that ends after the barrier may reset rather than close the connection.
    const bool reset = error == WSAECONNRESET || error == WSAECONNABORTED;
    const bool dropped = g_bEnding.load() && (error == 0 || (reset && report.header_bytes == 0));
    if (!dropped) {
      if (error == 0) {
        nt_tcp_errorf(1, "Socket %d closed, terminating process %d", c.rank, g_nIproc);
      }
      nt_tcp_errorf(error, "CommunicationThread: Receiving tag failed from socket %d", c.rank);
    }
    nt_tcp_trace("process %d: CommunicationThread: ReceiveBlocking failed, closing socket %d\n",
                 g_nIproc, c.rank);
    ProcTableEntry &entry = pProcTable[c.rank];
    Remove(i);
    CloseDataConnection(entry);
  }

  // The data connections stay: the shut-down closes them once this thread has ended.
  void Exit() {
    nt_tcp_trace("process %d: Exit command.\n", g_nIproc);
    g_loop = nullptr;
    for (int i = static_cast<int>(connections_.size()) - 1; i >= 0; --i) {
      if (connections_[static_cast<size_t>(i)].rank < 0) CloseAndRemove(i);
    }
    ready_set_.Remove(listener_);
    NT_Tcp_close(listener_, listen_event_);
  }

  std::vector<Connection> connections_;
  tarvo::platform::SocketReadySet ready_set_;  // the listener and every connection
  std::unordered_map<SOCKET, int> index_;      // the index of each connection's socket
  std::vector<SOCKET> ready_sockets_;          // what the last poll found
  std::vector<char> ready_;  // the last poll: the listener, then connections_[i] at i + 1
  SOCKET listener_ = INVALID_SOCKET;
  WSAEVENT listen_event_ = nullptr;
  WSAEVENT ready_event_ = nullptr;  // signalled while a socket of ready_set_ is ready
  int pending_ = 0;                 // connections whose hand-shake is still to come
};

bool AssistReading() {
  std::unique_lock lock(g_pass_lock, std::try_to_lock);
  return lock.owns_lock() && g_loop != nullptr && g_loop->AssistPass();
}

}  // namespace

DWORD CommunicationThread(void *ready_event) {
  try {
    CommunicationLoop loop;
    return loop.Run(static_cast<HANDLE>(ready_event));
  } catch (...) {
    nt_tcp_error("Exception caught in CommunicationThread.", 1);
  }
}
