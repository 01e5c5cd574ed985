// The device's operations on the data channel.
#include <algorithm>
#include <cstring>

#include "platform/event.h"
#include "platform/winsock.h"
#include "transport/data_channel.h"
#include "transport/msg_queue.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/socket_routines.h"
#include "transport/spin.h"
#include "transport/transport.h"
#include "transport/wire.h"

namespace {

constexpr int kFrameHeaderSize = 8;  // type, length

void SendToSelf(int type, const void *buffer, int length) {
  MsgEventSlot *slot = nullptr;
  void *target = g_MsgQueue.Insert(type, length, g_nIproc, &slot);
  if (length > 0) std::memcpy(target, buffer, static_cast<size_t>(length));
  slot->Signal();
}

// While a send waits (for room in the peer's buffers, or for its bytes to be ready), this
// process reads its own connections: the peer may be sending to it just as well, and the
// communication thread may be leaving the reading to it.
void ReadWhileSendWaits() { g_MsgQueue.ReadMeanwhile(); }

// The field of a frame in which its send failed, from how many of its bytes went.
const char *FailedField(int sent) {
  return sent < 4                  ? "NT_PIbsend: send type failed."
         : sent < kFrameHeaderSize ? "NT_PIbsend: send length failed"
                                   : "NT_PIbsend: send buffer failed";
}

// One frame to go: its header and its payload.
struct OutFrame {
  int type;
  const void *buffer;
  int length;
};

// The frames leave in one gathered send where the socket takes them; a failure is named
// after the field of the frame in which it happened.
void SendFrames(SOCKET sock, const OutFrame *frames, int count) {
  constexpr int kMaxFrames = 2;
  char headers[kMaxFrames][kFrameHeaderSize];
  WSABUF pieces[2 * kMaxFrames];
  for (int i = 0; i < count; ++i) {
    PutInt32(headers[i], frames[i].type);
    PutInt32(headers[i] + 4, frames[i].length);
    pieces[2 * i] = {kFrameHeaderSize, headers[i]};
    pieces[2 * i + 1] = {static_cast<ULONG>(frames[i].length),
                         static_cast<char *>(const_cast<void *>(frames[i].buffer))};
  }
  int sent = 0;
  if (SendBlockingGather(sock, pieces, 2 * count, 0, &sent, ReadWhileSendWaits) == 0) return;
  // The frame that was cut, and how much of it went.
  int i = 0;
  while (i + 1 < count && sent >= kFrameHeaderSize + frames[i].length) {
    sent -= kFrameHeaderSize + frames[i].length;
    ++i;
  }
  nt_tcp_error(FailedField(sent), WSAGetLastError());
}

// The connection to dest, made on first use.
SOCKET DataConnection(int dest) {
  if (!IsRank(dest)) {
    nt_tcp_errorf(1, "Send out of range: %d is not between 0 and %d", dest, g_nNproc);
  }
  ProcTableEntry &entry = pProcTable[dest];
  SOCKET sock = entry.sock.load(std::memory_order_acquire);
  if (sock == INVALID_SOCKET) {
    nt_tcp_trace("making a connection to %d\n", dest);
    ConnectTo(dest);
    sock = entry.sock.load(std::memory_order_acquire);
  }
  return sock;
}

// Frames to dest, the own rank included.
void Deliver(const OutFrame *frames, int count, int dest) {
  for (int i = 0; i < count; ++i) {
    nt_tcp_trace("NT_PIbsend called: %d to %d, tag: %d, length: %d\n", g_nIproc, dest,
                 frames[i].type, frames[i].length);
    // A frame's length is a count of bytes; a negative one would not be accepted at the far
    // end.
    if (frames[i].length < 0) nt_tcp_error("NT_PIbsend: send length failed", WSAEINVAL);
  }
  if (dest == g_nIproc) {
    for (int i = 0; i < count; ++i) SendToSelf(frames[i].type, frames[i].buffer, frames[i].length);
    return;
  }
  SendFrames(DataConnection(dest), frames, count);
  for (int i = 0; i < count; ++i) {
    nt_tcp_trace("type: %d, length: %d sent to %d\n", frames[i].type, frames[i].length, dest);
  }
}

}  // namespace

void NT_PIbsend_as_ready(int type, const void *buffer, int length, int dest,
                         int (*ready)(void *context), void *context) {
  if (dest == g_nIproc || length < 0) {
    nt_tcp_errorf(1, "NT_PIbsend: a message to %d of length %d cannot follow its bytes", dest,
                  length);
  }
  nt_tcp_trace("NT_PIbsend called: %d to %d, tag: %d, length: %d\n", g_nIproc, dest, type, length);
  const SOCKET sock = DataConnection(dest);
  char header[kFrameHeaderSize];
  PutInt32(header, type);
  PutInt32(header + 4, length);
  const auto *bytes = static_cast<const char *>(buffer);
  // The header goes at once, with what is ready by then; the rest follows as it becomes so.
  int sent = -kFrameHeaderSize;
  while (sent < length) {
    const int now = std::min(ready(context), length);
    if (sent >= 0 && now <= sent) {
      ReadWhileSendWaits();
      tarvo::transport::CpuRelax();
      continue;
    }
    WSABUF pieces[2];
    int count = 0;
    if (sent < 0) pieces[count++] = {kFrameHeaderSize, header};
    const int from = std::max(sent, 0);
    pieces[count++] = {static_cast<ULONG>(now - from), const_cast<char *>(bytes + from)};
    int went = 0;
    if (SendBlockingGather(sock, pieces, count, 0, &went, ReadWhileSendWaits) != 0)
      nt_tcp_error(FailedField(kFrameHeaderSize + sent + went), WSAGetLastError());
    sent = now;
  }
  nt_tcp_trace("type: %d, length: %d sent to %d\n", type, length, dest);
}

int NT_PIbsend(int type, void *buffer, int length, int dest, int) {
  const OutFrame frame{type, buffer, length};
  Deliver(&frame, 1, dest);
  return 0;
}

void NT_PIbsend_pair(int first_type, const void *first, int first_length, int second_type,
                     const void *second, int second_length, int dest) {
  const OutFrame frames[] = {{first_type, first, first_length},
                             {second_type, second, second_length}};
  Deliver(frames, 2, dest);
}

int Recv(int type, void *buffer, int length, int, int *received) {
  int got = length;
  if (!g_MsgQueue.FillBuffer(type, buffer, &got, &g_nRecvSource)) {
    if (received) *received = length > 0 ? length : 0;
    return 2;
  }
  nt_tcp_trace("type: %d len: %d received from %d\n", type, got, g_nRecvSource);
  if (received) *received = got;
  return 0;
}

int NT_PIpost(int type, void *buffer, int length) {
  return g_MsgQueue.Post(type, buffer, length) ? 1 : 0;
}

int NT_PIlanded(int type, bool *complete) { return g_MsgQueue.Landed(type, complete); }

int NT_PIprobe(int type) { return g_MsgQueue.Probe(type, &g_nRecvSource) ? 1 : 0; }

int NT_PIwait_either(int first, int second) { return g_MsgQueue.WaitEither(first, second); }
