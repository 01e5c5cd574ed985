// The communication thread: accepts data connections, takes over those that ConnectTo
// opened, and reads every connection into the message queue.
//
// No connection can hold the thread up: each one is read only as far as its bytes have come
// (the hand-shake's rank, a frame's header, its payload), and the reading goes on from there
// in a later pass. A connection is read in large pieces into a staging buffer of its own, so
// that one call brings in many small frames; the part of a payload that does not fit the
// stage goes straight into the queue's buffer.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/wait.h"
#include "transport/data_channel.h"
#include "transport/many_wait.h"
#include "transport/msg_queue.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/socket_routines.h"
#include "transport/spin.h"
#include "transport/wire.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHandshakeSize = 4;    // the connecting rank
constexpr int kFrameHeaderSize = 8;  // type, length
// Frames read from one connection in one pass, so that a busy peer cannot starve the others.
constexpr int kFramesPerPass = 64;
// Bytes read from a connection at once; a payload's rest beyond this is read in place.
constexpr int kStageSize = 32 * 1024;
// Accepted connections whose rank has not come yet: how many are kept, and for how long.
constexpr int kMaxPendingHandshakes = 64;
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr int kFirstConnection = 2;  // events: the command, the listener, then connections
// The spin after activity covers a loopback round trip, so that a reply is caught awake.
constexpr int kDefaultSpinUs = 250;

struct Connection {
  SOCKET sock;
  WSAEVENT event;
  int rank;  // -1 until the hand-shake is in
  Clock::time_point accepted_at;
  char header[kFrameHeaderSize];  // the hand-shake's rank as it comes in
  int header_bytes;
  // The frame being read into the queue's buffer; the payload is pending from the moment
  // its header has been taken off the stage.
  bool in_payload;
  int type;
  int length;
  int payload_bytes;
  char *payload;
  MsgEventSlot *slot;
  // Bytes received and not taken yet: stage[stage_begin, stage_end).
  std::unique_ptr<char[]> stage;
  int stage_begin;
  int stage_end;

  int Staged() const { return stage_end - stage_begin; }
  // Whether the stage holds the next piece of work, which no poll of the socket announces.
  bool HasStagedWork() const {
    return in_payload ? Staged() > 0 : Staged() >= kFrameHeaderSize;
  }
};

// How a read from a connection went.
enum class ReadResult { kBytes, kDrained, kWouldBlock, kClosed, kFailed };

bool HasSocket(const ProcTableEntry &entry) {
  return entry.sock.load(std::memory_order_acquire) != INVALID_SOCKET;
}

class CommunicationLoop {
 public:
  DWORD Run(HANDLE ready) {
    events_.reserve(static_cast<size_t>(g_nNproc + kFirstConnection + kMaxPendingHandshakes));
    connections_.reserve(events_.capacity());
    events_.push_back(g_hCommCommandEvent);
    OpenListener();
    events_.push_back(listen_event_);
    SetEvent(ready);
    g_bHandlesChanged = true;

    Clock::time_point busy_at{};
    bool backlog = false;  // a stage still holds work after the last pass
    for (;;) {
      const bool polled = !backlog && WaitForWork(busy_at);
      bool busy = false;
      if (CommandWaiting()) {
        if (g_nCommCommand.load() == kCommExit) {
          Exit();
          return 0;
        }
        busy |= TakeOverHandedSocket();
      }
      if (!polled) PollSockets(0);
      if (polls_[0].revents != 0) busy |= AcceptWaiting();
      // The most recently added connection first; a connection added in this pass has no
      // poll result yet and waits for the next.
      const int polled_connections = static_cast<int>(polls_.size()) - 1;
      backlog = false;
      for (int i = std::min(polled_connections, static_cast<int>(connections_.size())) - 1;
           i >= 0; --i) {
        const Connection &c = connections_[static_cast<size_t>(i)];
        if (polls_[static_cast<size_t>(i) + 1].revents == 0 && !c.HasStagedWork()) continue;
        busy |= Service(i);
        backlog |= i < static_cast<int>(connections_.size()) &&
                   connections_[static_cast<size_t>(i)].HasStagedWork();
      }
      ExpireHandshakes();
      if (busy) busy_at = Clock::now();
    }
  }

 private:
  void OpenListener() {
    if (NT_Tcp_create_bind_socket(&listener_, &listen_event_, htonl(INADDR_ANY)) != 0) {
      nt_tcp_error("CommunicationThread: NT_Tcp_create_bind_socket failed", 1);
    }
    if (WSAEventSelect(listener_, listen_event_, FD_ACCEPT) == SOCKET_ERROR) {
      nt_tcp_error("CommunicationThread: WSAEventSelect failed for listen_socket", 1);
    }
    if (listen(listener_, SOMAXCONN) == SOCKET_ERROR) {
      nt_tcp_error("CommunicationThread: listen failed", WSAGetLastError());
    }
    // The entry keeps the advertised host; only the port is taken from the listener.
    char local_host[kHostNameSize];
    NT_Tcp_get_host_and_port(listener_, local_host, &pProcTable[g_nIproc].listen_port);
  }

  // Polls the sockets for a short while after activity, then sleeps in the many-handle
  // wait. True when the sockets' poll results are fresh.
  bool WaitForWork(Clock::time_point busy_at) {
    static const std::chrono::microseconds spin(
        tarvo::transport::SpinMicroseconds("TARVO_READER_SPIN_US", kDefaultSpinUs));
    if (Clock::now() - busy_at < spin &&
        tarvo::transport::SpinUntil([this] { return CommandWaiting() || PollSockets(0) > 0; },
                                    spin, busy_at)) {
      return true;
    }
    if (MyWaitForMultipleObjects(static_cast<int>(events_.size()), events_.data()) ==
        static_cast<int>(WAIT_FAILED)) {
      nt_tcp_error("CommunicationThread: Wait failed", static_cast<int>(GetLastError()));
    }
    return false;
  }

  static bool CommandWaiting() {
    return WaitForSingleObject(g_hCommCommandEvent, 0) == WAIT_OBJECT_0;
  }

  // The listener and every connection, in one poll; returns how many have events.
  int PollSockets(int timeout_ms) {
    polls_.resize(connections_.size() + 1);
    polls_[0] = {listener_, POLLIN, 0};
    for (size_t i = 0; i < connections_.size(); ++i) polls_[i + 1] = {connections_[i].sock, POLLIN, 0};
    const int ready = WSAPoll(polls_.data(), static_cast<ULONG>(polls_.size()), timeout_ms);
    if (ready == SOCKET_ERROR) nt_tcp_error("CommunicationThread: poll failed", WSAGetLastError());
    return ready;
  }

  void Add(SOCKET sock, WSAEVENT event, int rank) {
    connections_.push_back(Connection{sock, event, rank, Clock::now(), {}, 0, false, 0, 0, 0,
                                      nullptr, nullptr, nullptr, 0, 0});
    events_.push_back(event);
    g_bHandlesChanged = true;
    if (rank < 0) ++pending_;
  }

  void Remove(int i) {
    if (connections_[static_cast<size_t>(i)].rank < 0) --pending_;
    connections_.erase(connections_.begin() + i);
    events_.erase(events_.begin() + kFirstConnection + i);
    g_bHandlesChanged = true;
  }

  void CloseAndRemove(int i) {
    Connection &c = connections_[static_cast<size_t>(i)];
    NT_Tcp_close(c.sock, c.event);
    Remove(i);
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
      if (pending_ == kMaxPendingHandshakes) DropOldestHandshake();
      Add(sock, event, -1);
    }
  }

  void DropOldestHandshake() {
    for (int i = 0; i < static_cast<int>(connections_.size()); ++i) {
      if (connections_[static_cast<size_t>(i)].rank < 0) {
        CloseAndRemove(i);
        return;
      }
    }
  }

  // A connection that never sends its rank is closed; it concerns no rank yet.
  void ExpireHandshakes() {
    if (pending_ == 0) return;
    const auto now = Clock::now();
    for (int i = static_cast<int>(connections_.size()) - 1; i >= 0; --i) {
      const Connection &c = connections_[static_cast<size_t>(i)];
      if (c.rank < 0 && now - c.accepted_at > kHandshakeTimeout) CloseAndRemove(i);
    }
  }

  bool Service(int i) {
    if (connections_[static_cast<size_t>(i)].rank < 0) return ReadHandshake(i);
    return ReadFrames(i);
  }

  bool ReadHandshake(int i) {
    Connection &c = connections_[static_cast<size_t>(i)];
    const int n = recv(c.sock, c.header + c.header_bytes, kHandshakeSize - c.header_bytes, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return false;
    if (n <= 0) {
      nt_tcp_error("ReceiveBlocking remote_iproc failed after accepting socket",
                   n == 0 ? 1 : WSAGetLastError());
    }
    c.header_bytes += n;
    if (c.header_bytes < kHandshakeSize) return true;
    const int rank = GetInt32(c.header);
    if (!IsRank(rank)) {
      nt_tcp_errorf(1, "CommunicationThread: Process out of range, remote_iproc: %d\n", rank);
    }
    if (!TakeOrRefuse(c.sock, c.event, rank)) {
      CloseAndRemove(i);
      return true;
    }
    c.rank = rank;
    c.header_bytes = 0;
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

  // Takes complete frames off the stage and reads on while the socket has bytes; a receive
  // that brings fewer bytes than asked for means the socket has no more for now.
  bool ReadFrames(int i) {
    Connection &c = connections_[static_cast<size_t>(i)];
    if (c.stage == nullptr) c.stage = std::make_unique<char[]>(kStageSize);
    bool progress = false;
    bool drained = false;
    for (int frames = 0; frames < kFramesPerPass;) {
      if (!c.in_payload) {
        if (c.Staged() >= kFrameHeaderSize) {
          BeginPayload(c);
          continue;
        }
        if (drained) return progress;
        const Received got = FillStage(c);
        if (got.result == ReadResult::kWouldBlock) return progress;
        if (got.result == ReadResult::kClosed || got.result == ReadResult::kFailed) {
          c.header_bytes = c.Staged();
          HeaderFailed(i, got.result == ReadResult::kClosed ? 0 : WSAGetLastError());
          return true;
        }
        progress = true;
        drained = got.result == ReadResult::kDrained;
        TraceHeaderBytes(c);
        continue;
      }
      if (c.payload_bytes < c.length && c.Staged() > 0) {
        TakeStaged(c);
      } else if (c.payload_bytes < c.length) {
        if (drained) return progress;
        const Received got = ReadPayload(c);
        if (got.result == ReadResult::kWouldBlock) return progress;
        if (got.result == ReadResult::kClosed || got.result == ReadResult::kFailed) {
          nt_tcp_errorf(got.result == ReadResult::kClosed ? 1 : WSAGetLastError(),
                        "CommunicationThread: Receiving buffer failed from socket %d", c.rank);
        }
        progress = true;
        drained = got.result == ReadResult::kDrained;
      }
      if (c.payload_bytes == c.length) {
        c.slot->Signal();
        nt_tcp_trace("process %d: Message(%d, len %d) inserted in queue.\n", g_nIproc, c.type,
                     c.length);
        c.in_payload = false;
        ++frames;
      }
    }
    return progress;
  }

  struct Received {
    ReadResult result;
    int count;  // bytes, for kBytes and kDrained
  };

  // A receive of up to `room` bytes: kDrained when fewer came (the socket had no more).
  static Received Receive(SOCKET sock, char *into, int room) {
    const int n = recv(sock, into, room, 0);
    if (n == SOCKET_ERROR) {
      const bool later = WSAGetLastError() == WSAEWOULDBLOCK;
      return {later ? ReadResult::kWouldBlock : ReadResult::kFailed, 0};
    }
    if (n == 0) return {ReadResult::kClosed, 0};
    return {n < room ? ReadResult::kDrained : ReadResult::kBytes, n};
  }

  // One receive into the stage's free space, after moving what is left to its front.
  static Received FillStage(Connection &c) {
    if (c.stage_begin > 0) {
      std::memmove(c.stage.get(), c.stage.get() + c.stage_begin, static_cast<size_t>(c.Staged()));
      c.stage_end -= c.stage_begin;
      c.stage_begin = 0;
    }
    const Received got = Receive(c.sock, c.stage.get() + c.stage_end, kStageSize - c.stage_end);
    c.stage_end += got.count;
    return got;
  }

  // The stage is empty: a large rest of the payload is received in place, a small one staged.
  static Received ReadPayload(Connection &c) {
    const int want = c.length - c.payload_bytes;
    if (want < kStageSize) {
      const Received got = FillStage(c);
      TakeStaged(c);
      return got;
    }
    const Received got = Receive(c.sock, c.payload + c.payload_bytes, want);
    c.payload_bytes += got.count;
    return got;
  }

  // As much of the payload as the stage holds.
  static void TakeStaged(Connection &c) {
    const int take = std::min(c.length - c.payload_bytes, c.Staged());
    if (take <= 0) return;
    std::memcpy(c.payload + c.payload_bytes, c.stage.get() + c.stage_begin,
                static_cast<size_t>(take));
    c.stage_begin += take;
    c.payload_bytes += take;
  }

  static void TraceHeaderBytes(const Connection &c) {
    nt_tcp_trace("process %d: communication socket signalled: %d\n", g_nIproc, c.rank);
    if (c.Staged() >= 4) {
      nt_tcp_trace("process %d: communication socket received tag: %d\n", g_nIproc,
                   GetInt32(c.stage.get() + c.stage_begin));
    }
  }

  static void BeginPayload(Connection &c) {
    const char *header = c.stage.get() + c.stage_begin;
    c.stage_begin += kFrameHeaderSize;
    c.type = GetInt32(header);
    c.length = GetInt32(header + 4);
    nt_tcp_trace("process %d: communication socket received length: %d\n", g_nIproc, c.length);
    // A negative length is refused by the queue as no buffer.
    c.payload = static_cast<char *>(g_MsgQueue.Insert(c.type, c.length, c.rank, &c.slot));
    if (c.payload == nullptr) nt_tcp_error("CommunicationThread: memory allocation failed.", 1);
    c.payload_bytes = 0;
    c.in_payload = true;
  }

  // The header could not be read on (error 0: the peer closed). Between frames, once the
  // shut-down has begun, the connection is only dropped.
  void HeaderFailed(int i, int error) {
    const Connection &c = connections_[static_cast<size_t>(i)];
    if (c.header_bytes >= 4) {
      nt_tcp_errorf(error != 0 ? error : 1,
                    "CommunicationThread: Receiving length failed from socket %d", c.rank);
    }
    // A peer that ends after the barrier may reset rather than close the connection.
    const bool reset = error == WSAECONNRESET || error == WSAECONNABORTED;
    const bool dropped = g_bEnding.load() && (error == 0 || (reset && c.header_bytes == 0));
    if (!dropped) {
      if (error == 0) {
        nt_tcp_errorf(1, "Socket %d closed, terminating process %d", c.rank, g_nIproc);
      }
      nt_tcp_errorf(error, "CommunicationThread: Receiving tag failed from socket %d", c.rank);
    }
    nt_tcp_trace("process %d: CommunicationThread: ReceiveBlocking failed, closing socket %d\n",
                 g_nIproc, c.rank);
    CloseDataConnection(pProcTable[c.rank]);
    Remove(i);
  }

  // The data connections stay: the shut-down closes them once this thread has ended.
  void Exit() {
    nt_tcp_trace("process %d: Exit command.\n", g_nIproc);
    for (int i = static_cast<int>(connections_.size()) - 1; i >= 0; --i) {
      if (connections_[static_cast<size_t>(i)].rank < 0) CloseAndRemove(i);
    }
    NT_Tcp_close(listener_, listen_event_);
  }

  std::vector<HANDLE> events_;           // the command, the listener, then one per connection
  std::vector<Connection> connections_;  // connections_[i] waits on events_[2 + i]
  std::vector<WSAPOLLFD> polls_;         // the listener, then connections_[i] at i + 1
  SOCKET listener_ = INVALID_SOCKET;
  WSAEVENT listen_event_ = nullptr;
  int pending_ = 0;  // connections whose hand-shake is still to come
};

}  // namespace

DWORD CommunicationThread(void *ready_event) {
  try {
    CommunicationLoop loop;
    return loop.Run(static_cast<HANDLE>(ready_event));
  } catch (...) {
    nt_tcp_error("Exception caught in CommunicationThread.", 1);
  }
}
