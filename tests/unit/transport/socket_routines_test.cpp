/*
 * Exercises the blocking receive, send and connect routines over loopback sockets, and checks
 * their splitting and retry rules separately against fakes that need no network. The stream tests
 * share a connected pair: the client end sends, the server end is read through an event, and
 * threads or sleeps decide how the bytes spread over time. The connect tests use a bound socket
 * that listens late or not at all, so that refusals come on demand.
 */
#include "transport/socket_routines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "../loopback.h"
#include "platform/thread.h"
#include "transport/send_policy.h"

namespace {

// A connected pair whose receiving end is selected for read and close on its event.
class Connection : public ::testing::Test {
 protected:
  // WSAEventSelect also makes the server socket non-blocking, so a receive has to wait on the
  // event, not inside recv.
  void SetUp() override {
    event_ = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(pair_.server, event_, FD_READ | FD_CLOSE), 0);
  }
  void TearDown() override { WSACloseEvent(event_); }

  // Returns 0 once n bytes are in the buffer and 1 when the peer closes first.
  int Receive(char *buffer, int n) { return ReceiveBlocking(pair_.server, event_, buffer, n, 0); }

  LoopbackPair pair_;
  WSAEVENT event_ = nullptr;
};

// The pause makes it likely that the first read finds one byte, so a receive that took one short
// read as complete would miss "bcd". The fifth, zeroed byte ends the string.
TEST_F(Connection, FourBytesArrivingAsOneAndThree) {
  std::thread sender([&] {
    SendText(pair_.client, "a");
    Sleep(20);
    SendText(pair_.client, "bcd");
  });
  char buffer[5] = {};
  EXPECT_EQ(Receive(buffer, 4), 0);
  sender.join();
  EXPECT_STREQ(buffer, "abcd");
}

TEST_F(Connection, CloseBeforeTheLastByte) {
  SendText(pair_.client, "abc");
  LoopbackPair::Close(pair_.client);
  char buffer[4];
  EXPECT_EQ(Receive(buffer, 4), 1);
}

TEST_F(Connection, DataAndCloseTogetherLoseNeither) {
  SendText(pair_.client, "abcd");
  LoopbackPair::Close(pair_.client);
  Sleep(20);  // both have arrived before the first read
  char buffer[5] = {};
  EXPECT_EQ(Receive(buffer, 4), 0);
  EXPECT_STREQ(buffer, "abcd");
  // FD_CLOSE is signalled once. If the first call used it up while reading the data, this call
  // would wait for an event that never comes.
  EXPECT_EQ(Receive(buffer, 1), 1) << "the close came with the data";
}

TEST_F(Connection, TimeOutReportsWhatArrivedSoFar) {
  char buffer[5] = {};
  int received = -1;
  EXPECT_EQ(ReceiveBlockingTimeout(pair_.server, event_, buffer, 4, 0, 300, &received), 258);
  EXPECT_EQ(received, 0);

  SendText(pair_.client, "ab");
  EXPECT_EQ(ReceiveBlockingTimeout(pair_.server, event_, buffer, 4, 0, 300, &received), 258);
  EXPECT_EQ(received, 2);
  SendText(pair_.client, "cd");
  // The two bytes reported by the timed-out call have already left the socket, so the caller
  // resumes at buffer + 2 and asks for 4 - 2 = 2 more. The count covers one call, so it is 2
  // again, not 4.
  EXPECT_EQ(ReceiveBlockingTimeout(pair_.server, event_, buffer + received, 4 - received, 0, 300,
                                   &received),
            0);
  EXPECT_EQ(received, 2);
  EXPECT_STREQ(buffer, "abcd");
}

TEST_F(Connection, LargeSendToASlowReader) {
  // Small socket buffers and a non-blocking sender make the socket take the bytes in parts.
  int small = 4096;
  setsockopt(pair_.client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char *>(&small), sizeof small);
  setsockopt(pair_.server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char *>(&small), sizeof small);
  WSAEVENT client_event = WSACreateEvent();
  WSAEventSelect(pair_.client, client_event, FD_READ | FD_CLOSE);

  std::vector<char> data(100000);
  // The i / 251 term keeps the pattern from repeating after 256 bytes: byte 0 is 0, but byte 256
  // is 1 because 256 * 31 wraps to 0. A lost or swapped block therefore shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 251);
  std::vector<char> got(data.size());
  std::thread reader([&] {
    for (size_t at = 0; at < got.size(); at += 1000) {
      Sleep(1);
      ASSERT_EQ(Receive(got.data() + at, 1000), 0);
    }
  });
  // Unlike the receive, success here is the byte count. The join must come before the comparison,
  // because the reader is still filling got.
  EXPECT_EQ(SendBlocking(pair_.client, data.data(), static_cast<int>(data.size()), 0), 100000);
  reader.join();
  EXPECT_EQ(got, data);
  WSACloseEvent(client_event);
}

TEST_F(Connection, GatheredSendLargerThanOneSendTakes) {
  // A header and a payload of several sends' worth arrive whole and in order.
  const std::string header = "HEADER";
  std::vector<char> payload(3 * tarvo::transport::kMostBytesPerSend + 12345);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4099);
  std::vector<char> got(header.size() + payload.size());
  std::thread reader([&] {
    // A lost byte shows as a wait that runs out.
    EXPECT_EQ(ReceiveBlockingTimeout(pair_.server, event_, got.data(), static_cast<int>(got.size()),
                                     0, 5000),
              0);
  });
  // WSABUF holds a non-const pointer, hence the cast on the const header. The empty piece in the
  // middle must be passed over without ending the send.
  WSABUF pieces[] = {{static_cast<ULONG>(header.size()), const_cast<char *>(header.data())},
                     {0, nullptr},
                     {static_cast<ULONG>(payload.size()), payload.data()}};
  int sent = -1;
  EXPECT_EQ(SendBlockingGather(pair_.client, pieces, 3, 0, &sent), 0);
  reader.join();
  EXPECT_EQ(sent, static_cast<int>(got.size()));
  EXPECT_EQ(std::string(got.data(), header.size()), header);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), got.begin() + header.size()));
}

TEST(SendPolicy, OneSendTakesTheLeadingPiecesUpToItsBytes) {
  char data[64];
  // The lengths add up to 48. A limit of 9 gives 8 + 0 + 1, cutting the third piece from 30, while
  // a limit of 8 is used up before the empty piece is reached.
  const WSABUF pieces[] = {{8, data}, {0, data + 8}, {30, data + 8}, {10, data + 38}};
  const struct {
    unsigned most;
    std::vector<ULONG> lengths;  // of the pieces handed over
  } cases[] = {
      {100, {8, 0, 30, 10}},  // everything fits
      {48, {8, 0, 30, 10}},   // exactly
      {8, {8}},               // the first piece alone; the empty one waits
      {9, {8, 0, 1}},         // the third one cut
      {3, {3}},               // the first one cut
  };
  for (const auto &c : cases) {
    WSABUF into[4] = {};
    const int used = tarvo::transport::LeadingPieces(pieces, 4, c.most, into);
    ASSERT_EQ(used, static_cast<int>(c.lengths.size())) << c.most;
    for (int i = 0; i < used; ++i) {
      EXPECT_EQ(into[i].buf, pieces[i].buf) << c.most << " piece " << i;
      EXPECT_EQ(into[i].len, c.lengths[static_cast<size_t>(i)]) << c.most << " piece " << i;
    }
  }
}

TEST(SendPolicy, HandsOverEveryByteInOrder) {
  // Each attempt is handed the rest of a piece; the fake decides what it takes.
  const struct {
    const char *what;
    // call counts from zero. When at most 7 are taken, 30 bytes go as 7, 7, 7, 7 and 2. When more
    // than 4 are refused, progress depends on offering less.
    int (*take)(int count, int call);  // bytes taken, or a negative Winsock error
    int result;
  } cases[] = {
      {"all at once", [](int count, int) { return count; }, 30},
      {"in parts", [](int count, int) { return std::min(count, 7); }, 30},
      {"would block", [](int count, int call) { return call % 2 ? -WSAEWOULDBLOCK : count; }, 30},
      {"no buffers above 4 bytes", [](int count, int) { return count > 4 ? -WSAENOBUFS : count; },
       30},
      {"no buffers even for one byte", [](int, int) { return -WSAENOBUFS; }, -1},
      {"reset", [](int, int) { return -WSAECONNRESET; }, -1},
  };
  std::string data = "abcdefghijklmnopqrstuvwxyz0123";
  for (const auto &c : cases) {
    std::string delivered;
    int calls = 0;
    // Turns the fake's answer into the Winsock form, -1 plus a last error. Just the bytes taken
    // are appended, so a resent or skipped byte would change delivered.
    auto attempt = [&](const char *piece, int count) {
      int taken = c.take(count, calls++);
      if (taken < 0) {
        WSASetLastError(-taken);
        return -1;
      }
      delivered.append(piece, static_cast<size_t>(taken));
      return taken;
    };
    EXPECT_EQ(tarvo::transport::SendAll(attempt, data.data(), 30), c.result) << c.what;
    if (c.result > 0) {
      EXPECT_EQ(delivered, data) << c.what;
    }
    EXPECT_LT(calls, 1000) << c.what;
  }
}

TEST(ConnectPolicy, RetriesOnlyRefusedTimedOutAndUnreachable) {
  const struct {
    // failures is how many attempts fail before one succeeds, and 100 is more than are ever made.
    // With 3, the fourth attempt returns 0 after three pauses.
    int error, failures, attempts, result;
  } cases[] = {
      {WSAECONNREFUSED, 100, 11, WSAECONNREFUSED},
      {WSAETIMEDOUT, 100, 11, WSAETIMEDOUT},
      {WSAENETUNREACH, 100, 11, WSAENETUNREACH},
      {WSAECONNREFUSED, 3, 4, 0},
      {WSAEACCES, 100, 1, WSAEACCES},
  };
  for (const auto &c : cases) {
    int attempts = 0;
    std::vector<int> pauses;
    int result =
        tarvo::transport::ConnectWithRetries([&] { return ++attempts <= c.failures ? c.error : 0; },
                                             [&](int ms) { pauses.push_back(ms); });
    EXPECT_EQ(result, c.result) << c.error;
    EXPECT_EQ(attempts, c.attempts) << c.error;
    // The pauses lie between attempts and none follows the last, so 11 attempts give 10 pauses of
    // 200 ms, 2 seconds that are recorded here and not slept.
    EXPECT_EQ(pauses, std::vector<int>(static_cast<size_t>(c.attempts - 1), 200)) << c.error;
  }
}

// A listener bound to a loopback port, listening only once asked to.
struct Listener {
  SOCKET sock = INVALID_SOCKET;
  WSAEVENT event = nullptr;
  int port = 0;
  Listener() {
    EXPECT_EQ(NT_Tcp_create_bind_socket(&sock, &event, htonl(INADDR_LOOPBACK)), 0);
    char host[100];
    NT_Tcp_get_host_and_port(sock, host, &port);
  }
  ~Listener() { NT_Tcp_close(sock, event); }
};

// The connect starts about half a second before the listen, so it has to outlast early refusals.
// The join keeps the thread from outliving the listener it refers to.
TEST(Connect, SucceedsAgainstALateListener) {
  Listener listener;
  EXPECT_NE(listener.port, 0);
  std::thread late([&] {
    Sleep(500);
    listen(listener.sock, SOMAXCONN);
  });
  SOCKET client = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
  EXPECT_EQ(NT_Tcp_connect(client, "127.0.0.1", listener.port), 0);
  late.join();
  SOCKET accepted = accept(listener.sock, nullptr, nullptr);
  EXPECT_NE(accepted, INVALID_SOCKET);
  NT_Tcp_close(accepted, nullptr);
  NT_Tcp_close(client, nullptr);
}

// Names under .invalid are reserved never to resolve. This failure is returned to the caller,
// whereas running out of retries ends the process.
TEST(Connect, AnUnknownNameComesBackAsInvalid) {
  SOCKET client = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
  EXPECT_EQ(NT_Tcp_connect(client, "no-such-host.invalid", 1), WSAEINVAL);
  NT_Tcp_close(client, nullptr);
}

TEST(ConnectDeathTest, NoListenerEndsTheProcessAfterTheRetries) {
  // The threadsafe style starts the test program again for the child. Death tests match standard
  // error, so the child points its standard output there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Listener listener;  // bound, never listening: every attempt is refused
        SOCKET client = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
        NT_Tcp_connect(client, "127.0.0.1", listener.port);
      },
      testing::ExitedWithCode(1),
      "Error 10061, process 0:\n   Unable to connect to 127.0.0.1 on port [0-9]+\n");
}

TEST(HostAndPort, ReportsTheBoundPortAndTheHostName) {
  Listener listener;
  char host[100] = {};
  int port = 0;
  EXPECT_EQ(NT_Tcp_get_host_and_port(listener.sock, host, &port), 0);
  EXPECT_EQ(port, listener.port);
  char expected[256] = {};
  ::gethostname(expected, sizeof expected - 1);
  EXPECT_STREQ(host, expected);
}

}  // namespace
