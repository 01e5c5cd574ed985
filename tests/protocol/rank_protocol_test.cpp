// A real rank other than 0 against a fake rank 0 and fake peers: its registration, its
// queries, the data hand-shake, frames both ways, and connection set-up when connects cross.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "fake_peer.h"
#include "payload_pattern.h"

namespace protocol_test {
namespace {

using transport_test::Payload;

class RankProtocolTest : public ::testing::Test {
 protected:
  void Start(int rank, int nproc, const std::vector<std::string> &directives) {
    rank_ = rank;
    real_ = std::make_unique<RealRank>(rank, nproc, directives, root_->port());
  }

  // Reads the real rank's registration, checks every field, and acknowledges it.
  void AcceptRegistration() {
    Peer client = root_->AcceptProven(Channel::kControl, rank_);
    const std::string request = client.Receive(373);
    ASSERT_EQ(request.size(), 373u);
    EXPECT_EQ(request[0], '\0');
    EXPECT_EQ(Int32At(request, 1), rank_);
    listen_port_ = Int32At(request, 5);
    control_port_ = Int32At(request, 9);
    EXPECT_GT(listen_port_, 0);
    EXPECT_GT(control_port_, 0);
    EXPECT_NE(listen_port_, control_port_);
    EXPECT_EQ(request.substr(13, 100), Field("127.0.0.1", 100));
    EXPECT_EQ(request.substr(113, 256), Field(RankExecutable(), 256));
    EXPECT_EQ(Int32At(request, 369), real_->pid());
    client.Send("\x01");
    EXPECT_TRUE(client.AtEnd());
  }

  // Takes the next control request, which must be `expected`.
  Peer AcceptRequest(const std::string &expected) {
    Peer client = root_->AcceptProven(Channel::kControl, rank_);
    EXPECT_EQ(Hex(client.Receive(expected.size())), Hex(expected));
    return client;
  }

  void AnswerConnectInfo(int rank, int port) {
    Peer client = AcceptRequest(Query(1, rank));
    client.Send(Field("127.0.0.1", 100) + Int32(port));
    EXPECT_TRUE(client.AtEnd());
  }

  // The barrier as rank 0 runs it for this one rank.
  void RunShutdown() {
    Peer in_done = AcceptRequest("\x03");
    in_done.Send("\x01");
    EXPECT_TRUE(in_done.AtEnd());
    Peer all_done = Peer::ConnectProven(control_port_, Channel::kControl, 0);
    all_done.Send("\x04");
    EXPECT_EQ(all_done.Receive(1), "\x01");
    EXPECT_TRUE(all_done.AtEnd());
  }

  // Opens a data connection to the real rank as `rank`; returns it after the acknowledgement
  // `ack` has been checked.
  Peer ConnectAs(int rank, char ack) {
    Peer peer = Peer::ConnectProven(listen_port_, Channel::kData, rank);
    peer.Send(Int32(rank));
    EXPECT_EQ(Hex(peer.Receive(1)), Hex(std::string(1, ack)));
    return peer;
  }

  static std::string Hex(const std::string &bytes) { return test_support::Hex(bytes); }

  std::optional<Listener> root_{std::in_place};  // the fake rank 0's control listener
  std::unique_ptr<RealRank> real_;
  int rank_ = 0;
  int listen_port_ = 0;
  int control_port_ = 0;
};

std::string SentFrame(int source, int type, int length, int seq = 0) {
  return Frame(type, Payload(source, type, seq, length));
}

TEST_F(RankProtocolTest, RegistrationQueriesHandshakeAndFrames) {
  Start(1, 2, {"1:init", "1:send:0:5:6", "1:recv:9:16", "1:recv:9:16", "1:recv:9:3000", "1:end"});
  AcceptRegistration();
  Listener data;
  AnswerConnectInfo(0, data.port());
  Peer link = data.AcceptProven(Channel::kData, 1);
  EXPECT_EQ(Hex(link.Receive(4)), Hex(Int32(1)));
  link.Send("\x01");
  // One frame: type, length, payload.
  EXPECT_EQ(Hex(link.Receive(14)), Hex(SentFrame(1, 5, 6)));

  // A type split 1 + 3 bytes with a pause longer than a reader's time-out.
  const std::string split = SentFrame(0, 9, 16, 0);
  link.Send(split.substr(0, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  link.Send(split.substr(1, 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  link.Send(split.substr(4));
  link.Send(SentFrame(0, 9, 0, 1));  // zero-length
  // A payload in pieces.
  const std::string pieces = SentFrame(0, 9, 3000, 2);
  for (size_t at = 0; at < pieces.size(); at += 700) {
    link.Send(pieces.substr(at, 700));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  RunShutdown();
  auto result = real_->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("R1 recv 9 16 0 0\nR1 recv 9 0 0 0\nR1 recv 9 3000 0 0\nR1 end 0\n"),
            std::string::npos)
      << result.out << result.err;
}

// How a fake peer ends the proof of a connection made to it.
enum class ProofEnding {
  kClosesAtOnce,         // before its challenge: nothing listens for the job there any more
  kGoesAfterTheProof,    // its listener closed too: its process has gone
  kClosesAfterTheProof,  // its listener still challenges: it refused the proof
  kAnswersWrong,
};

// Plays `how` on the next connection to `listener`.
void EndProof(Listener &listener, ProofEnding how) {
  Peer peer = listener.Accept();
  if (how == ProofEnding::kClosesAtOnce) return;
  peer.Send(RandomNonce());
  EXPECT_EQ(peer.Receive(68).size(), 68u);
  switch (how) {
    case ProofEnding::kGoesAfterTheProof:
      listener.Close();
      break;
    case ProofEnding::kClosesAfterTheProof: {
      peer.Close();
      Peer again = listener.Accept();
      again.Send(RandomNonce());
      EXPECT_TRUE(again.AtEnd());
      break;
    }
    case ProofEnding::kAnswersWrong:
      peer.Send(RandomNonce());
      EXPECT_TRUE(peer.AtEnd());
      break;
    case ProofEnding::kClosesAtOnce:
      break;
  }
}

// A connection that closes because its peer went away is reported as that, not as a failed
// proof; a peer that is there and does not prove the job is one.
TEST_F(RankProtocolTest, APeerThatWentAwayIsToldFromAFailedProof) {
  const struct {
    ProofEnding how;
    const char *name;
    const char *control;  // the line when rank 0 ends so its answer to a connect query
    const char *data;     // the line when rank 0's data listener does
  } cases[] = {
      {ProofEnding::kClosesAtOnce, "closes at once", "GetProcessConnectInfo: rank 0 went away",
       "ConnectTo: rank 0 went away"},
      {ProofEnding::kGoesAfterTheProof, "goes after the proof",
       "GetProcessConnectInfo: rank 0 went away", "ConnectTo: rank 0 went away"},
      {ProofEnding::kClosesAfterTheProof, "refuses the proof",
       "GetProcessConnectInfo: the job's proof failed",
       "ConnectTo failed to prove the job to socket 0"},
      {ProofEnding::kAnswersWrong, "answers wrong", "GetProcessConnectInfo: the job's proof failed",
       "ConnectTo failed to prove the job to socket 0"},
  };
  for (const auto &c : cases) {
    for (const bool data_side : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (data_side ? ", data" : ", control"));
      root_.emplace();
      Start(1, 2, {"1:init", "1:send:0:5:6", "1:sleep:30000"});
      AcceptRegistration();
      Listener data;
      if (data_side) {
        AnswerConnectInfo(0, data.port());
        EndProof(data, c.how);
      } else {
        EndProof(*root_, c.how);
      }
      ExpectFatal(real_->Finish(), std::string("\n   ") + (data_side ? c.data : c.control) + "\n");
    }
  }
}

// Many frames in one burst: small ones that share a read, payloads larger than a read, and
// at the end more zero-length frames in one read than a pass of the reader takes, the very
// last bytes among them. Every one arrives, in order per type.
TEST_F(RankProtocolTest, ABurstOfFramesArrivesWhole) {
  constexpr int kRounds = 50;
  constexpr int kEmptyTail = 200;
  Start(1, 2,
        {"1:init", "1:recv:9:0:" + std::to_string(kRounds + kEmptyTail),
         "1:recv:10:100:" + std::to_string(kRounds), "1:recv:11:40000:" + std::to_string(kRounds),
         "1:end"});
  AcceptRegistration();
  Peer link = ConnectAs(0, '\x01');
  std::string burst;
  for (int seq = 0; seq < kRounds; ++seq) {
    burst += SentFrame(0, 9, 0) + SentFrame(0, 10, 100, seq) + SentFrame(0, 11, 40000, seq);
  }
  for (int i = 0; i < kEmptyTail; ++i) burst += SentFrame(0, 9, 0);
  link.Send(burst);
  std::string expected;
  for (int i = 0; i < kRounds + kEmptyTail; ++i) expected += "R1 recv 9 0 0 0\n";
  for (int i = 0; i < kRounds; ++i) expected += "R1 recv 10 100 0 0\n";
  for (int i = 0; i < kRounds; ++i) expected += "R1 recv 11 40000 0 0\n";
  RunShutdown();
  auto result = real_->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(expected + "R1 end 0\n"), std::string::npos)
      << result.out << result.err;
}

// Names longer than their fields arrive cut and terminated.
TEST_F(RankProtocolTest, ProcessInfoRepliesAreTerminated) {
  Start(1, 2, {"1:init", "1:info:0", "1:exit:0"});
  AcceptRegistration();
  Peer query = AcceptRequest(Query(2, 0));
  query.Send(std::string(100, 'h') + std::string(256, 'e') + Int32(4242));
  auto result = real_->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("R1 info 0 4242 " + Hex(std::string(99, 'h')) + " " +
                            Hex(std::string(255, 'e')) + "\n"),
            std::string::npos)
      << result.out;
}

// The real rank and a fake one connect to each other at once; the connection opened by the
// lower rank survives on both sides and serves both ways, the other is refused and closed.
TEST_F(RankProtocolTest, CrossingConnectsKeepTheLowerRanksConnection) {
  const struct { int real, fake; } cases[] = {{1, 2}, {2, 1}};
  for (const auto &c : cases) {
    const std::string me = std::to_string(c.real), peer = std::to_string(c.fake);
    Start(c.real, 3,
          {me + ":init", me + ":send:" + peer + ":5:6", me + ":recv:9:16", me + ":exit:0"});
    AcceptRegistration();
    Listener data;
    AnswerConnectInfo(c.fake, data.port());
    Peer mine =
        data.AcceptProven(Channel::kData, c.real);  // opened by the real rank, not acknowledged yet
    EXPECT_EQ(Hex(mine.Receive(4)), Hex(Int32(c.real)));
    const bool real_is_lower = c.real < c.fake;
    Peer theirs = ConnectAs(c.fake, real_is_lower ? '\0' : '\x01');
    mine.Send(std::string(1, real_is_lower ? '\x01' : '\0'));
    Peer &survivor = real_is_lower ? mine : theirs;
    EXPECT_TRUE((real_is_lower ? theirs : mine).AtEnd()) << c.real;
    EXPECT_EQ(Hex(survivor.Receive(14)), Hex(SentFrame(c.real, 5, 6))) << c.real;
    survivor.Send(SentFrame(c.fake, 9, 16));
    auto result = real_->Finish();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("R" + me + " recv 9 16 " + peer + " 0\n"), std::string::npos)
        << result.out;
  }
}

// While rank 1 waits for rank 0's answer about rank 2, rank 3 connects to it: rank 3 is not
// the rank being connected to, so it is served, though rank 1 is the lower rank.
TEST_F(RankProtocolTest, AThirdRankIsServedWhileAConnectWaits) {
  Start(1, 4, {"1:init", "1:send:2:5:6", "1:recv:9:16", "1:exit:0"});
  AcceptRegistration();
  Peer held = AcceptRequest(Query(1, 2));
  Peer third = ConnectAs(3, '\x01');
  third.Send(SentFrame(3, 9, 16));
  Listener data;
  held.Send(Field("127.0.0.1", 100) + Int32(data.port()));
  Peer second = data.AcceptProven(Channel::kData, 1);
  EXPECT_EQ(Hex(second.Receive(4)), Hex(Int32(1)));
  second.Send("\x01");
  EXPECT_EQ(Hex(second.Receive(14)), Hex(SentFrame(1, 5, 6)));
  auto result = real_->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("R1 recv 9 16 3 0\n"), std::string::npos) << result.out;
}

// A connection that never sends its rank, and a frame whose payload stops coming, hold
// nobody up; the stalled frame's peer closing ends the process.
TEST_F(RankProtocolTest, NoConnectionHoldsUpTheOthers) {
  Start(1, 4, {"1:init", "1:recv:9:16", "1:sleep:30000"});
  AcceptRegistration();
  Peer silent = Peer::Connect(listen_port_);
  Peer stalled = ConnectAs(2, '\x01');
  stalled.Send(Int32(8) + Int32(256 << 20) + std::string(1000, 'z'));
  Peer third = ConnectAs(3, '\x01');
  third.Send(SentFrame(3, 9, 16));
  EXPECT_EQ(real_->process().AwaitLine("R1 recv"), "R1 recv 9 16 3 0");
  stalled.Close();
  ExpectFatal(
      real_->Finish(),
      "Error 1, process 1:\n   CommunicationThread: Receiving buffer failed from socket 2\n");
}

// Whether a TCP connection to address:port is accepted by the kernel.
bool Connects(const char *address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
  close(fd);
  return connected;
}

// Both listeners listen on the address the rank advertises (127.0.0.1), not on the host's
// other addresses (127.0.0.2 is this host's too).
TEST_F(RankProtocolTest, ListenersTakeConnectionsOnTheAdvertisedAddressOnly) {
  Start(1, 2, {"1:init", "1:end"});
  AcceptRegistration();
  for (int port : {listen_port_, control_port_}) {
    SCOPED_TRACE(port == listen_port_ ? "data listener" : "control listener");
    EXPECT_FALSE(Connects("127.0.0.2", port));
  }
  RunShutdown();
  EXPECT_EQ(real_->Finish().exit_code, 0);
}

// A crowd of connections arriving at once, more than one wait of the system can watch, is
// taken whole: each is answered and carries its frame. A connection closed before its rank
// came and one that stays silent end nothing; the silent one is closed once the hand-shake's
// time-out has passed, though the rank sits idle in its shut-down meanwhile.
TEST_F(RankProtocolTest, ACrowdOfConnectionsIsTakenWhole) {
  constexpr int kCrowd = 150;
  constexpr int kFirstPeer = 2;  // rank 0 is the fake root, rank 1 the real rank
  Start(1, kFirstPeer + kCrowd, {"1:init", "1:recv:9:16:" + std::to_string(kCrowd), "1:end"});
  AcceptRegistration();
  Peer::Connect(listen_port_).Close();
  Peer silent = Peer::Connect(listen_port_);
  std::vector<Peer> crowd;
  for (int i = 0; i < kCrowd; ++i) {
    crowd.push_back(Peer::ConnectProven(listen_port_, Channel::kData, kFirstPeer + i));
  }
  for (int i = 0; i < kCrowd; ++i) crowd[static_cast<size_t>(i)].Send(Int32(kFirstPeer + i));
  for (int i = 0; i < kCrowd; ++i) {
    ASSERT_EQ(Hex(crowd[static_cast<size_t>(i)].Receive(1)), Hex("\x01")) << "peer " << i;
  }
  for (int i = 0; i < kCrowd; ++i) {
    crowd[static_cast<size_t>(i)].Send(SentFrame(kFirstPeer + i, 9, 16));
  }
  Peer in_done = AcceptRequest("\x03");
  in_done.Send("\x01");
  EXPECT_EQ(silent.Receive(32).size(), 32u);  // the challenge, then nothing
  EXPECT_TRUE(silent.AtEnd(15000));
  Peer all_done = Peer::ConnectProven(control_port_, Channel::kControl, 0);
  all_done.Send("\x04");
  EXPECT_EQ(all_done.Receive(1), "\x01");
  auto result = real_->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  for (int i = 0; i < kCrowd; ++i) {
    const std::string line = "R1 recv 9 16 " + std::to_string(kFirstPeer + i) + " 0\n";
    EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out << result.err;
  }
  // The early close and the silent one, each written to the event log.
  EXPECT_EQ(CountEvents(real_->state_root(),
                        "Data connection failed to prove the job after accepting socket\n"),
            1);
  EXPECT_EQ(CountEvents(real_->state_root(),
                        "ReceiveBlocking remote_iproc failed after accepting socket\n"),
            1);
}

}  // namespace
}  // namespace protocol_test
