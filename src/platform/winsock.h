// The Winsock-shaped subset over POSIX TCP (IPv4).
//
// A SOCKET names a socket object of this layer, never a raw descriptor: the calls that take
// one are overloads of the BSD names on SOCKET, so that code written to Winsock keeps its
// calls as they are while the system's own calls stay reachable for int descriptors. Sockets are
// made with WSASocket. Failures return SOCKET_ERROR (or INVALID_SOCKET) and leave a Winsock number
// for WSAGetLastError. Sends never raise SIGPIPE.
//
// Event-select: WSAEventSelect binds a socket to an event (made by WSACreateEvent) for a mask
// and makes the socket non-blocking; sockets accepted from a non-blocking listener are
// non-blocking too. The event counts as signalled while it is set or while the socket is
// ready for its mask (level-triggered). WSAEnumNetworkEvents resets the event and reports
// FD_ACCEPT while connections wait, FD_READ while unread bytes exist and FD_CLOSE at the end
// of the stream once nothing is left to read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/win_types.h"

enum class SOCKET : uintptr_t {};
constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(~uintptr_t{0});
constexpr int SOCKET_ERROR = -1;

using WORD = uint16_t;
using WSAEVENT = HANDLE;
constexpr WSAEVENT WSA_INVALID_EVENT = nullptr;

constexpr WORD MAKEWORD(unsigned low, unsigned high) {
  return static_cast<WORD>((low & 0xff) | (high & 0xff) << 8);
}

constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;

constexpr long FD_READ = 1 << 0;
constexpr long FD_WRITE = 1 << 1;
constexpr long FD_OOB = 1 << 2;
constexpr long FD_ACCEPT = 1 << 3;
constexpr long FD_CONNECT = 1 << 4;
constexpr long FD_CLOSE = 1 << 5;
constexpr int FD_READ_BIT = 0;
constexpr int FD_ACCEPT_BIT = 3;
constexpr int FD_CLOSE_BIT = 5;
constexpr int FD_MAX_EVENTS = 10;

constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

constexpr DWORD WSA_FLAG_OVERLAPPED = 0x01;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};

struct WSABUF {
  ULONG len;
  char *buf;
};

// One socket of a WSAPoll, with the poll flags (POLLIN, POLLOUT, POLLERR, POLLHUP, POLLNVAL).
struct WSAPOLLFD {
  SOCKET fd;
  short events;
  short revents;
};

struct WSANETWORKEVENTS {
  long lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
};

// Start-up and clean-up keep no state; both return 0.
int WSAStartup(WORD version, WSADATA *data);
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int error);

// A TCP socket (af AF_INET, type SOCK_STREAM); no protocol info, group or flags other than
// WSA_FLAG_OVERLAPPED.
SOCKET WSASocket(int af, int type, int protocol, void *protocol_info, unsigned group, DWORD flags);
int closesocket(SOCKET s);

int bind(SOCKET s, const sockaddr *address, int length);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr *address, int *length);
// On a non-blocking socket a connection under way fails with WSAEWOULDBLOCK.
int connect(SOCKET s, const sockaddr *address, int length);
int getsockname(SOCKET s, sockaddr *address, int *length);
int setsockopt(SOCKET s, int level, int option, const char *value, int length);
int shutdown(SOCKET s, int how);

int recv(SOCKET s, char *buffer, int length, int flags);
// Gathers the buffers into one send; no overlapped operation (both pointers null).
int WSASend(SOCKET s, WSABUF *buffers, DWORD count, DWORD *sent, DWORD flags, void *overlapped,
            void *completion);

// Readiness of many sockets at once: the count of sockets with events, 0 when `timeout_ms`
// (-1: none) passed first, or SOCKET_ERROR. A socket that is not one gets POLLNVAL.
int WSAPoll(WSAPOLLFD *fds, ULONG count, int timeout_ms);

// Socket events are manual-reset events.
WSAEVENT WSACreateEvent();
BOOL WSACloseEvent(WSAEVENT event);
BOOL WSASetEvent(WSAEVENT event);
BOOL WSAResetEvent(WSAEVENT event);

// A null event or a zero mask undoes the selection (the socket stays non-blocking).
int WSAEventSelect(SOCKET s, WSAEVENT event, long mask);
int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS *events);

namespace tarvo::platform {

// Winsock's gethostname (a name of its own, since the system's takes a size_t and would be
// chosen silently): 0, or SOCKET_ERROR with WSAEFAULT when the name does not fit `length`
// with its terminator.
int HostName(char *name, int length);

// The IPv4 address of a dotted address or a host name (the first address found). The local
// host's own name falls back to the loopback address when it does not resolve. Returns 0, or
// WSAHOST_NOT_FOUND (also the last error).
int ResolveIPv4(const char *host, in_addr *address);

}  // namespace tarvo::platform
