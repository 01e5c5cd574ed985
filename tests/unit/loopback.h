// A connected TCP pair over the loopback address, for socket tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/winsock.h"

struct LoopbackPair {
  SOCKET listener = INVALID_SOCKET;
  SOCKET client = INVALID_SOCKET;  // the connecting end
  SOCKET server = INVALID_SOCKET;  // the accepted end
  int port = 0;

  LoopbackPair() {
    listener = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
    EXPECT_EQ(listen(listener, SOMAXCONN), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    port = ntohs(address.sin_port);
    client = WSASocket(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr *>(&address), length), 0);
    server = accept(listener, nullptr, nullptr);
    EXPECT_NE(server, INVALID_SOCKET);
  }
  ~LoopbackPair() {
    for (SOCKET s : {listener, client, server}) {
      if (s != INVALID_SOCKET) closesocket(s);
    }
  }
  LoopbackPair(const LoopbackPair &) = delete;
  LoopbackPair &operator=(const LoopbackPair &) = delete;

  // Closes one end now (the destructor then leaves it alone).
  static void Close(SOCKET &s) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
};

// Sends all of `data` on a blocking socket.
inline void SendText(SOCKET s, const std::string &data) {
  WSABUF piece{static_cast<ULONG>(data.size()), const_cast<char *>(data.data())};
  DWORD sent = 0;
  ASSERT_EQ(WSASend(s, &piece, 1, &sent, 0, nullptr, nullptr), 0);
  ASSERT_EQ(sent, data.size());
}
