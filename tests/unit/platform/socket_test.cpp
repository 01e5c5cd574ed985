/*
 * Runs the Winsock-style calls over real loopback connections. Most tests take a LoopbackPair, act
 * on its client end and watch the server end or the listener, through an event bound with
 * WSAEventSelect or through a SocketReadySet. The main rule checked is that readiness is
 * level-triggered: an event stays signalled while bytes, a close or a connection is waiting,
 * whatever resets happen. Others cover error numbers, sends to a closed peer and name resolution.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../loopback.h"
#include "platform/handle.h"
#include "platform/socket_ready_set.h"
#include "platform/wait.h"
#include "platform/winsock.h"

namespace {

// Returns the mask of pending network events, so a test can compare it with FD_ flags or with 0.
long Enumerate(SOCKET s, WSAEVENT event) {
  WSANETWORKEVENTS events;
  EXPECT_EQ(WSAEnumNetworkEvents(s, event, &events), 0);
  return events.lNetworkEvents;
}

// count must not exceed the 64 bytes of the buffer. The result is that of recv, so fewer bytes
// than asked for is normal.
int ReadAll(SOCKET s, int count) {
  char buffer[64];
  return recv(s, buffer, count, 0);
}

TEST(Socket, EventEnumerationForDataAndClose) {
  // What the reading side sees: after the peer's sends and close, and again after reading.
  const struct {
    const char *what;
    std::string data;
    bool close;
    // For data followed by a close, FD_CLOSE is held back while bytes are unread: FD_READ comes
    // first, and FD_CLOSE only after "abc" has been read.
    long before_read, after_read;
  } cases[] = {
      {"data", "abc", false, FD_READ, 0},
      {"data plus close", "abc", true, FD_READ, FD_CLOSE},
      {"close alone", "", true, FD_CLOSE, FD_CLOSE},
      {"nothing", "", false, 0, 0},
  };
  for (const auto &c : cases) {
    LoopbackPair pair;
    WSAEVENT event = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(pair.server, event, FD_READ | FD_CLOSE), 0);
    if (!c.data.empty()) SendText(pair.client, c.data);
    if (c.close) LoopbackPair::Close(pair.client);
    const DWORD expected = c.before_read ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    // An expected signal may take up to five seconds to arrive, while the case where nothing
    // happens has to run out its wait, which is therefore short.
    EXPECT_EQ(WaitForSingleObject(event, c.before_read ? 5000 : 20), expected) << c.what;
    EXPECT_EQ(Enumerate(pair.server, event), c.before_read) << c.what;
    if (!c.data.empty()) {
      EXPECT_EQ(ReadAll(pair.server, 64), static_cast<int>(c.data.size()));
    }
    // With a close pending the flag is reported again and not just once, as "close alone" shows
    // with FD_CLOSE in both columns.
    EXPECT_EQ(Enumerate(pair.server, event), c.after_read) << c.what;
    EXPECT_EQ(WaitForSingleObject(event, 0), c.after_read ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
        << c.what << ": level-triggered";
    WSACloseEvent(event);
  }
}

TEST(Socket, ReadinessOutlastsAReset) {
  LoopbackPair pair;
  WSAEVENT event = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(pair.server, event, FD_READ | FD_CLOSE), 0);
  SendText(pair.client, "x");
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  WSAResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "unread bytes keep it signalled";
  EXPECT_EQ(ReadAll(pair.server, 1), 1);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // A manual set works independently of the socket, which has no bytes left at this point.
  WSASetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "or a set";
  WSACloseEvent(event);
}

TEST(Socket, AcceptEventsAndNonBlockingAcceptedSockets) {
  LoopbackPair pair;
  WSAEVENT event = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(pair.listener, event, FD_ACCEPT), 0);
  EXPECT_EQ(Enumerate(pair.listener, event), 0);
  // Selecting events has made the listener non-blocking; otherwise this accept, with no connection
  // waiting, would hang the test.
  EXPECT_EQ(accept(pair.listener, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  SOCKET client = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(pair.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(Enumerate(pair.listener, event), FD_ACCEPT);
  SOCKET accepted = accept(pair.listener, nullptr, nullptr);
  ASSERT_NE(accepted, INVALID_SOCKET);
  // Accepting the one waiting connection clears FD_ACCEPT.
  EXPECT_EQ(Enumerate(pair.listener, event), 0);

  char byte;
  // The client has sent nothing, so a blocking socket would hang here; the accepted one must have
  // inherited the non-blocking mode.
  EXPECT_EQ(recv(accepted, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "accepted from a selected listener";
  closesocket(accepted);
  closesocket(client);
  WSACloseEvent(event);
}

TEST(Socket, FailuresReportWinsockNumbers) {
  LoopbackPair pair;
  // A bound socket that does not listen refuses connections.
  SOCKET bound = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(bound, reinterpret_cast<sockaddr *>(&address), length);
  // The address was bound with port 0, so the system chose a free port; this reads it back for the
  // connect below.
  getsockname(bound, reinterpret_cast<sockaddr *>(&address), &length);
  SOCKET client = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr *>(&address), length), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(client);
  closesocket(bound);

  // The handle was closed above, so this second close must be refused.
  EXPECT_EQ(closesocket(client), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << "a closed socket is gone for good";
  EXPECT_EQ(WSASocket(AF_INET6, SOCK_STREAM, 0, nullptr, 0, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  // One byte has room for the terminator alone, so no host name can fit.
  char tiny[1];
  EXPECT_EQ(tarvo::platform::HostName(tiny, sizeof tiny), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(Socket, SendingToAClosedPeerFailsWithoutASignal) {
  LoopbackPair pair;
  LoopbackPair::Close(pair.server);
  char data[4096] = {};
  WSABUF piece{sizeof data, data};
  int result = 0;
  // The first sends may still succeed, because the local stack accepts them before the peer's
  // reset arrives. Up to 100 pieces of 4096 bytes are sent until one fails.
  for (int i = 0; i < 100 && result == 0; ++i) {
    DWORD sent;
    result = WSASend(pair.client, &piece, 1, &sent, 0, nullptr, nullptr);
  }
  ASSERT_EQ(result, SOCKET_ERROR) << "the process is still alive to see it";
  int error = WSAGetLastError();
  EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED) << error;
}

TEST(Socket, WaitOverSeveralSocketEventsTakesTheLowestReady) {
  LoopbackPair a, b, c;
  LoopbackPair *pairs[] = {&a, &b, &c};
  HANDLE handles[4];
  for (int i = 0; i < 3; ++i) {
    handles[i] = WSACreateEvent();
    WSAEventSelect(pairs[i]->server, handles[i], FD_READ | FD_CLOSE);
  }
  // The fourth event belongs to no socket, so the wait mixes socket events with a plain one.
  handles[3] = WSACreateEvent();
  EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 0), WAIT_TIMEOUT);
  SendText(c.client, "c");
  EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 5000), 2u);
  SendText(b.client, "b");
  WSASetEvent(handles[3]);
  // Now b, c and the plain event are ready, at indexes 1, 2 and 3, since c's byte was never read.
  // The lowest, 1, must win.
  EXPECT_EQ(WaitForMultipleObjects(4, handles, FALSE, 5000), 1u);
  for (HANDLE h : handles) WSACloseEvent(h);
}

// The ready set names exactly the sockets with bytes, an end or a connection waiting, and
// forgets a socket taken out of it.
TEST(Socket, TheReadySetNamesTheReadySocketsOnly) {
  LoopbackPair a, b, c;
  tarvo::platform::SocketReadySet set;
  ASSERT_TRUE(set.Valid());
  // c.server is added too but receives nothing, so it must be missing from the result.
  for (SOCKET s : {a.server, b.server, c.server, c.listener}) ASSERT_EQ(set.Add(s), 0);
  std::vector<SOCKET> ready;
  EXPECT_EQ(set.Ready(&ready, 0), 0);
  EXPECT_EQ(set.Ready(&ready, 20), 0) << "waits, then finds none";

  SendText(a.client, "x");
  LoopbackPair::Close(b.client);
  // Connects to c's listener and is never accepted, which keeps the listener ready.
  SOCKET pending = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(c.port));
  ASSERT_EQ(connect(pending, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  const int found = set.Ready(&ready, 5000);
  ASSERT_EQ(found, static_cast<int>(ready.size()));
  // The three conditions needn't become visible together, so the query is repeated for up to 100
  // rounds of 50 ms.
  for (int tries = 0; ready.size() < 3 && tries < 100; ++tries) set.Ready(&ready, 50);
  // Both lists are sorted because the order of the ready sockets isn't part of what is tested.
  std::sort(ready.begin(), ready.end());
  std::vector<SOCKET> expected = {a.server, b.server, c.listener};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ready, expected);

  EXPECT_EQ(set.Remove(a.server), 0);
  EXPECT_EQ(set.Remove(b.server), 0);
  EXPECT_EQ(set.Remove(c.listener), 0);
  // The byte, the close and the connection are still waiting, so 0 shows that removed sockets are
  // no longer watched.
  EXPECT_EQ(set.Ready(&ready, 0), 0);
  EXPECT_EQ(set.Remove(a.server), SOCKET_ERROR) << "not in the set";
  closesocket(pending);
}

TEST(Socket, NameResolution) {
  in_addr address;
  ASSERT_EQ(tarvo::platform::ResolveIPv4("127.0.0.1", &address), 0);
  EXPECT_EQ(address.s_addr, htonl(INADDR_LOOPBACK));
  ASSERT_EQ(tarvo::platform::ResolveIPv4("localhost", &address), 0);
  EXPECT_EQ(address.s_addr, htonl(INADDR_LOOPBACK));
  // The .invalid domain is reserved and can't be registered. The error comes back both as the
  // result and as the last error.
  EXPECT_EQ(tarvo::platform::ResolveIPv4("no-such-host.invalid", &address), WSAHOST_NOT_FOUND);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST(Socket, TheLocalNameFallsBackToLoopback) {
  // A host name of its own that no resolver knows: in a private name space, as root.
  pid_t pid = fork();
  if (pid == 0) {
    const char name[] = "tarvo-unresolvable-7f3a";
    // The order matters: unshare must succeed before sethostname, or the name of the real machine
    // would change; the || guarantees it. The length leaves out the terminator. Code 77 means the
    // privileges are lacking.
    if (unshare(CLONE_NEWUTS) != 0 || sethostname(name, sizeof name - 1) != 0) _exit(77);
    in_addr address{};
    if (tarvo::platform::ResolveIPv4(name, &address) != 0) _exit(2);
    if (address.s_addr != htonl(INADDR_LOOPBACK)) _exit(3);
    // The machine's own name is matched regardless of case.
    if (tarvo::platform::ResolveIPv4("TARVO-UNRESOLVABLE-7F3A", &address) != 0) _exit(4);
    // The fallback is for the machine's own name; another unknown name must still fail.
    if (tarvo::platform::ResolveIPv4("tarvo-unresolvable-other", &address) == 0) _exit(5);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private host name without privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
