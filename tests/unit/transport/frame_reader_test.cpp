// The frame reader on a real connection: a long payload bound for a buffer posted ahead lands
// there as it arrives, and the message queue tells how far it has come.
#include "transport/frame_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../loopback.h"
#include "transport/msg_queue.h"
#include "transport/wire.h"

namespace {

using tarvo::transport::FrameReader;

// A connection whose accepted end is read by a frame reader as rank 4.
class PostedFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    event_ = WSACreateEvent();
    // Event selection makes the accepted end non-blocking, as the transport's sockets are.
    ASSERT_EQ(WSAEventSelect(pair_.server, event_, FD_READ | FD_CLOSE), 0);
  }
  void TearDown() override { WSACloseEvent(event_); }

  void SendBytes(const std::string &bytes) { SendText(pair_.client, bytes); }

  static std::string Header(int type, int length) {
    std::string header(FrameReader::kHeaderSize, '\0');
    PutInt32(header.data(), type);
    PutInt32(header.data() + 4, length);
    return header;
  }

  // Reads until the queue reports `bytes` landed for `type`, or two seconds have passed;
  // returns what it reports last, and in *complete whether the message is whole.
  int ReadUntilLanded(int type, int bytes, bool *complete) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int landed = g_MsgQueue.Landed(type, complete);
    while (landed != bytes && std::chrono::steady_clock::now() < until) {
      reader_.Read();
      landed = g_MsgQueue.Landed(type, complete);
    }
    return landed;
  }

  LoopbackPair pair_;
  WSAEVENT event_ = nullptr;
  FrameReader reader_{pair_.server, 4};
};

std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  return bytes;
}

TEST_F(PostedFrames, ALongPayloadReportsEachPartAsItLands) {
  constexpr int kType = 7001;
  constexpr int kLength = 100000;
  const std::string payload = Pattern(kLength);
  std::vector<char> buffer(kLength);
  ASSERT_TRUE(g_MsgQueue.Post(kType, buffer.data(), kLength));
  bool complete = true;
  EXPECT_EQ(g_MsgQueue.Landed(kType, &complete), 0) << "posted, nothing matched yet";
  EXPECT_FALSE(complete);

  SendBytes(Header(kType, kLength) + payload.substr(0, 40000));
  EXPECT_EQ(ReadUntilLanded(kType, 40000, &complete), 40000);
  EXPECT_FALSE(complete);
  EXPECT_EQ(std::string(buffer.data(), 40000), payload.substr(0, 40000));

  SendBytes(payload.substr(40000));
  EXPECT_EQ(ReadUntilLanded(kType, kLength, &complete), kLength);
  EXPECT_TRUE(complete);
  int length = kLength, source = -1;
  ASSERT_TRUE(g_MsgQueue.FillBuffer(kType, buffer.data(), &length, &source));
  EXPECT_EQ(length, kLength);
  EXPECT_EQ(source, 4);
  EXPECT_EQ(std::string(buffer.data(), kLength), payload);
  EXPECT_EQ(g_MsgQueue.Landed(kType, &complete), 0) << "taken: nothing of the type is left";
  EXPECT_FALSE(complete);
}

// A message that lands elsewhere reports nothing at any point: one longer than the posted
// buffer, and one that nobody posted a buffer for.
TEST_F(PostedFrames, AMessageThatLandsElsewhereReportsNothing) {
  constexpr int kLong = 7002, kUnposted = 7003;
  const std::string payload = Pattern(50000);
  std::vector<char> buffer(1000);
  ASSERT_TRUE(g_MsgQueue.Post(kLong, buffer.data(), 1000));
  std::atomic<bool> stop{false};
  std::thread reading([&] {
    while (!stop) reader_.Read();
  });
  SendBytes(Header(kLong, 50000) + payload + Header(kUnposted, 50000) + payload);
  int source = -1;
  for (int type : {kLong, kUnposted}) {
    while (!g_MsgQueue.Probe(type, &source)) std::this_thread::yield();
    bool complete = false;
    EXPECT_EQ(g_MsgQueue.Landed(type, &complete), 0) << type;
  }
  int length = 1000;
  EXPECT_FALSE(g_MsgQueue.FillBuffer(kLong, buffer.data(), &length, &source)) << "too long";
  EXPECT_EQ(std::string(buffer.data(), 1000), payload.substr(0, 1000));
  std::vector<char> whole(50000);
  length = 50000;
  EXPECT_TRUE(g_MsgQueue.FillBuffer(kUnposted, whole.data(), &length, &source));
  EXPECT_EQ(std::string(whole.data(), 50000), payload);
  stop = true;
  reading.join();
}

}  // namespace
