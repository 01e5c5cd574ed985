// tarvorun's side of a rank's finish: only a proof of the job's secret for a rank of the job
// counts; whatever else comes is closed and counted, and nothing waits for a slow peer.
#include "launcher/finish_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tarvo::launcher {
namespace {

using platform::ProofChannel;

constexpr int kRanks = 3;
constexpr auto kShortProofWait = std::chrono::milliseconds(300);

platform::JobSecret SecretOf(unsigned char fill) {
  platform::JobSecret secret;
  secret.fill(fill);
  return secret;
}

// Polls and serves the listener for about ms.
void ServeFor(FinishListener &listener, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    std::vector<pollfd> polled;
    listener.AppendPolled(&polled);
    poll(polled.data(), polled.size(), 10);
    listener.Serve(polled);
  }
}

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
  return fd;
}

// What is there to read within a short while; empty at the end of the stream.
std::string ReadSome(int fd, size_t most) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, 2000) <= 0) return "(nothing)";
  std::string bytes(most, '\0');
  const ssize_t got = recv(fd, bytes.data(), most, MSG_DONTWAIT);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

// Connects to the listener and takes its challenge, serving it meanwhile.
int ConnectAndTakeChallenge(FinishListener &listener, platform::ProofNonce *challenge) {
  const int fd = ConnectTo(listener.port());
  ServeFor(listener, 50);
  const std::string bytes = ReadSome(fd, platform::kProofNonceSize);
  EXPECT_EQ(bytes.size(), platform::kProofNonceSize);
  challenge->fill(0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), challenge->size()), challenge->begin());
  return fd;
}

void SendBytes(int fd, const char *bytes, size_t length) {
  EXPECT_EQ(send(fd, bytes, length, MSG_NOSIGNAL), static_cast<ssize_t>(length));
}

TEST(FinishListener, CountsOnlyAProofOfTheJobForOneOfItsRanks) {
  enum Send { kWhole, kHalfThenClose, kNothing };
  const struct {
    const char *what;
    unsigned char secret;  // the byte the connecting side's secret is filled with
    ProofChannel channel;
    int rank;
    bool own_challenge;  // proves the challenge it was sent, not another one
    Send send;
    bool counted;
  } cases[] = {
      {"a proof of rank 1", 7, ProofChannel::kFinish, 1, true, kWhole, true},
      {"a proof of rank 0", 7, ProofChannel::kFinish, 0, true, kWhole, true},
      {"another job's secret", 8, ProofChannel::kFinish, 1, true, kWhole, false},
      {"a proof for a data connection", 7, ProofChannel::kData, 1, true, kWhole, false},
      {"a proof for another challenge", 7, ProofChannel::kFinish, 1, false, kWhole, false},
      {"a rank beyond the job", 7, ProofChannel::kFinish, kRanks, true, kWhole, false},
      {"a negative rank", 7, ProofChannel::kFinish, -1, true, kWhole, false},
      {"closed halfway through its proof", 7, ProofChannel::kFinish, 1, true, kHalfThenClose,
       false},
      {"silent", 7, ProofChannel::kFinish, 1, true, kNothing, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    FinishListener listener(SecretOf(7), kRanks, kShortProofWait);
    std::string error;
    ASSERT_TRUE(listener.Listen("127.0.0.1", &error)) << error;
    platform::ProofNonce challenge;
    const int fd = ConnectAndTakeChallenge(listener, &challenge);
    const platform::ConnectorProof proof =
        platform::MakeConnectorProof(SecretOf(c.secret), c.channel,
                                     c.own_challenge ? challenge : platform::FreshNonce(), c.rank);
    if (c.send != kNothing) {
      SendBytes(fd, proof.message.data(),
                c.send == kWhole ? proof.message.size() : proof.message.size() / 2);
      if (c.send == kHalfThenClose) shutdown(fd, SHUT_WR);
    }
    ServeFor(listener, c.send == kNothing ? 2 * kShortProofWait.count() : 50);
    for (int rank = 0; rank < kRanks; ++rank) {
      EXPECT_EQ(listener.Finished(rank), c.counted && rank == c.rank) << "rank " << rank;
    }
    EXPECT_EQ(listener.refused(), c.counted ? 0 : 1);
    const std::string answer = ReadSome(fd, 2 * platform::kProofMacSize);
    if (c.counted) {
      ASSERT_EQ(answer.size(), platform::kProofMacSize);
      EXPECT_TRUE(proof.Proves(answer.data()));
    } else {
      EXPECT_EQ(answer, "") << "a refused connection is closed without an answer";
    }
    close(fd);
  }
}

// A silent connection holds up no other: the proofs after it are served meanwhile.
TEST(FinishListener, ServesOtherRanksBesideASilentConnection) {
  const platform::JobSecret secret = SecretOf(7);
  FinishListener listener(secret, kRanks);
  std::string error;
  ASSERT_TRUE(listener.Listen("127.0.0.1", &error)) << error;
  const int silent = ConnectTo(listener.port());
  for (int rank = 0; rank < kRanks; ++rank) {
    platform::ProofNonce challenge;
    const int fd = ConnectAndTakeChallenge(listener, &challenge);
    const platform::ConnectorProof proof =
        platform::MakeConnectorProof(secret, ProofChannel::kFinish, challenge, rank);
    SendBytes(fd, proof.message.data(), proof.message.size());
    ServeFor(listener, 50);
    EXPECT_TRUE(listener.Finished(rank)) << "rank " << rank;
    close(fd);
  }
  EXPECT_EQ(listener.refused(), 0);
  close(silent);
}

}  // namespace
}  // namespace tarvo::launcher
