// The transport's socket routines: exact-length sends and receives on sockets in
// event-select mode, a listener on a free port, connecting with retries, and closing.
#pragma once

#include <cstdint>

#include "platform/winsock.h"

// Hands all n bytes to the socket: n, or -1 on an error (WSAGetLastError keeps it). Busy
// retries on WSAEWOULDBLOCK; on WSAENOBUFS sends the halves one after the other.
int SendBlocking(SOCKET sock, const char *buffer, int n, int flags);
// Hands all pieces to the socket, gathered into as few sends as the socket takes, none of
// more than kMostBytesPerSend bytes (send_policy.h): 0, or -1
// on an error (WSAGetLastError keeps it). *sent gets the bytes handed over, on failure too,
// so that the caller can tell in which piece it failed. Retries as SendBlocking does, running
// `while_full` (when given) each time the socket takes nothing.
int SendBlockingGather(SOCKET sock, const WSABUF *pieces, int count, int flags, int *sent,
                       void (*while_full)() = nullptr);

// Receives exactly n bytes, waiting on the socket's event between reads: 0 when all are in,
// 1 when the peer closed the connection first, otherwise a Winsock error.
int ReceiveBlocking(SOCKET sock, WSAEVENT event, char *buffer, int n, int flags);
// The same, with each wait for more bytes limited to timeout_ms: WAIT_TIMEOUT (258) when
// one runs out. The bytes received by then, whatever the result, go to *received when given,
// so that a later call can go on from there.
int ReceiveBlockingTimeout(SOCKET sock, WSAEVENT event, char *buffer, int n, int flags,
                           int timeout_ms, int *received = nullptr);

// A new event and a TCP socket bound to the IPv4 address (network order, 0 = any) on a free
// port, with address reuse, so that the sockets many earlier jobs left waiting after their
// close cannot keep a listener from starting: 0, or the Winsock error (nothing is left open
// then).
int NT_Tcp_create_bind_socket(SOCKET *sock, WSAEVENT *event, uint32_t address);

// The address (network order) that the listeners of a process advertising `host` bind to:
// the host's own, so that they are not reachable on the host's other interfaces; the
// loopback address when the name does not resolve.
uint32_t ListenAddressOf(const char *host);

// Connects to host (dotted address or name) and port: 0; WSAEINVAL when the name does not
// resolve. Refused, timed-out and unreachable attempts are tried again, 200 ms apart, 11
// attempts in all; any other failure, or the last, ends the process.
int NT_Tcp_connect(SOCKET sock, const char *host, int port);

// One attempt to connect to host and port: 0, WSAEINVAL when the name does not resolve, else
// the attempt's error; nothing ends the process.
int ConnectOnce(SOCKET sock, const char *host, int port);

// Shuts the socket down both ways and closes it, and the event when given. Returns 0.
int NT_Tcp_close(SOCKET sock, WSAEVENT event);

// The socket's local port and the local host name (100 characters). Returns 0; failures of
// the two queries are not reported.
int NT_Tcp_get_host_and_port(SOCKET sock, char *host, int *port);
