// The device's three operations on the data channel.
#include <cstring>

#include "platform/event.h"
#include "platform/winsock.h"
#include "transport/data_channel.h"
#include "transport/msg_queue.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/socket_routines.h"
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

// Header and payload leave in one gathered send where the socket takes them; a failure is
// named after the field in which it happened.
void SendFrame(SOCKET sock, int type, void *buffer, int length) {
  char header[kFrameHeaderSize];
  PutInt32(header, type);
  PutInt32(header + 4, length);
  WSABUF pieces[] = {{kFrameHeaderSize, header},
                     {static_cast<ULONG>(length), static_cast<char *>(buffer)}};
  int sent = 0;
  if (SendBlockingGather(sock, pieces, 2, 0, &sent) == 0) return;
  const char *field = sent < 4                  ? "NT_PIbsend: send type failed."
                      : sent < kFrameHeaderSize ? "NT_PIbsend: send length failed"
                                                : "NT_PIbsend: send buffer failed";
  nt_tcp_error(field, WSAGetLastError());
}

}  // namespace

int NT_PIbsend(int type, void *buffer, int length, int dest, int) {
  nt_tcp_trace("NT_PIbsend called: %d to %d, tag: %d, length: %d\n", g_nIproc, dest, type, length);
  // A frame's length is a count of bytes; a negative one would not be accepted at the far end.
  if (length < 0) nt_tcp_error("NT_PIbsend: send length failed", WSAEINVAL);
  if (dest == g_nIproc) {
    SendToSelf(type, buffer, length);
    return 0;
  }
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
  SendFrame(sock, type, buffer, length);
  nt_tcp_trace("type: %d, length: %d sent to %d\n", type, length, dest);
  return 0;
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

int NT_PIprobe(int type) { return g_MsgQueue.Probe(type, &g_nRecvSource) ? 1 : 0; }
