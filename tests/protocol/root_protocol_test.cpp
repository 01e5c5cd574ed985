// A real rank 0 against fake ranks: registrations, the answers to queries, the in-done and
// all-done barrier, and the inputs that rank 0 refuses or that end it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fake_peer.h"
#include "payload_pattern.h"
#include "platform/eventlog.h"

namespace protocol_test {
namespace {

// A fake rank: its control listener receives all-done.
struct FakeRank {
  int rank;
  int data_port;
  Listener control;
  std::string exename;
  int pid;
};

class RootProtocolTest : public ::testing::Test {
 protected:
  void Start(int nproc, const std::vector<std::string> &directives) {
    real_ = std::make_unique<RealRank>(0, nproc, directives);
    port_ = real_->ControlPort();
  }

  // Sends the request and returns the whole reply, up to the close.
  std::string Ask(const std::string &request, size_t at_most = 4096) {
    Peer client = Peer::ConnectProven(port_, Channel::kControl, 1);
    client.Send(request);
    std::string reply = client.Receive(at_most, 2000);
    return reply;
  }

  // A registration is acknowledged with one byte 1, then the connection closes; a refused
  // one closes without a reply.
  std::string Register(const FakeRank &fake, int rank_field, int pid_field) {
    return Ask(Registration(rank_field, fake.data_port, fake.control.port(), "127.0.0.1",
                            fake.exename, pid_field));
  }
  std::string Register(const FakeRank &fake) { return Register(fake, fake.rank, fake.pid); }

  // The real rank's data port, as rank 0 tells it.
  int RealDataPort() { return Int32At(Ask(Query(1, 0)), 100); }

  std::unique_ptr<RealRank> real_;
  int port_ = 0;
};

TEST_F(RootProtocolTest, RootAnswersQueriesAndRunsTheBarrier) {
  Start(3, {"0:init", "0:ports", "0:end"});
  FakeRank one{1, 1111, {}, "/bin/one", 101}, two{2, 2222, {}, "/bin/two", 202};
  EXPECT_EQ(Register(one), "\x01");
  EXPECT_EQ(Register(two), "\x01");
  const std::string ports = real_->process().AwaitLine("R0 ports ");
  ASSERT_FALSE(ports.empty());
  const int listen_port = std::stoi(ports.substr(9));

  EXPECT_EQ(Ask(Query(1, 1)), Field("127.0.0.1", 100) + Int32(1111));
  EXPECT_EQ(Ask(Query(1, 0)), Field("127.0.0.1", 100) + Int32(listen_port));
  EXPECT_EQ(Ask(Query(2, 2)), Field("127.0.0.1", 100) + Field("/bin/two", 256) + Int32(202));
  EXPECT_EQ(Ask(Query(2, 0)),
            Field("127.0.0.1", 100) + Field(RankExecutable(), 256) + Int32(real_->pid()));
  // Queries about ranks outside the job are refused: closed unanswered.
  for (const std::string &query : {Query(1, 3), Query(1, -1), Query(2, 3), Query(2, -1)}) {
    EXPECT_EQ(Ask(query), "");
  }

  EXPECT_EQ(Ask("\x03"), "\x01");
  EXPECT_EQ(Ask("\x03"), "\x01");
  // With rank 0's own in-done the count is complete: all-done goes to rank 2, then rank 1.
  for (int expected : {2, 1}) {
    const int first = FirstReady({&one.control, &two.control});
    ASSERT_EQ(first == 0 ? 1 : 2, expected);
    Peer all_done = (expected == 1 ? one : two).control.AcceptProven(Channel::kControl, 0);
    EXPECT_EQ(all_done.Receive(1), "\x04");
    all_done.Send("\x01");
    EXPECT_TRUE(all_done.AtEnd());
  }
  auto result = real_->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("R0 end 0\n"), std::string::npos) << result.out;
}

// A rank registers once; registrations of ranks outside the job, repeated ones, ones with
// ports that cannot be and one claiming rank 0 without its pid do not count. A connect query about
// a rank not yet registered is answered when it registers.
TEST_F(RootProtocolTest, RegistrationsCountOncePerRank) {
  Start(3, {"0:init", "0:sleep:30000"});  // ended by the test
  FakeRank one{1, 1111, {}, "/bin/one", 101}, two{2, 2222, {}, "/bin/two", 202};
  EXPECT_EQ(Register(one), "\x01");
  EXPECT_EQ(Register(one), "");
  EXPECT_EQ(Register(one, 3, 101), "");
  EXPECT_EQ(Register(one, -1, 101), "");
  EXPECT_EQ(Register(one, 0, 101), "");
  FakeRank portless{2, 0, {}, "/bin/two", 202}, far{2, 70000, {}, "/bin/two", 202};
  EXPECT_EQ(Register(portless), "");
  EXPECT_EQ(Register(far), "");
  Peer early = Peer::ConnectProven(port_, Channel::kControl, 1);
  early.Send(Query(1, 2));
  EXPECT_TRUE(early.Quiet(300));
  EXPECT_EQ(real_->process().AwaitLine("R0 init", 300), "");
  EXPECT_EQ(Register(two), "\x01");
  EXPECT_EQ(early.Receive(104), Field("127.0.0.1", 100) + Int32(2222));
  EXPECT_TRUE(early.AtEnd());
  EXPECT_EQ(real_->process().AwaitLine("R0 init"), "R0 init");
}

TEST_F(RootProtocolTest, ControlCommandsThatEndTheProcess) {
  const struct {
    char command;
    const char *expected;
  } cases[] = {
      {'\x06',
       "Error 6, process 0:\n   Invalid command received from ControlLoopClient "
       "connection.\n\n"},
      {'\x80',
       "Error -128, process 0:\n   Invalid command received from ControlLoopClient "
       "connection.\n\n"},
      {'\x05', "Error 1, process 0:\n   request to abort received\n"},
  };
  for (const auto &c : cases) {
    Start(1, {"0:init", "0:sleep:30000"});
    EXPECT_EQ(real_->process().AwaitLine("R0 init"), "R0 init");
    Peer::ConnectProven(port_, Channel::kControl, 1).Send(std::string(1, c.command));
    ExpectFatal(real_->Finish(), std::string("R0 init\n") + c.expected, "command");
  }
}

// Rank 1 sends in-done twice, which completes the count early; rank 0's own in-done is then
// one too many and is refused, which ends rank 0 at its barrier.
TEST_F(RootProtocolTest, InDoneBeyondTheNumberOfProcessesIsRefused) {
  Start(2, {"0:init", "0:recv:9:16", "0:end"});
  FakeRank one{1, 1111, {}, "/bin/one", 101};
  EXPECT_EQ(Register(one), "\x01");
  EXPECT_EQ(Ask("\x03"), "\x01");
  EXPECT_EQ(Ask("\x03"), "\x01");
  Peer all_done = one.control.AcceptProven(Channel::kControl, 0);
  EXPECT_EQ(all_done.Receive(1), "\x04");
  all_done.Send("\x01");
  Peer data = Peer::ConnectProven(RealDataPort(), Channel::kData, 1);
  data.Send(Int32(1));
  EXPECT_EQ(data.Receive(1), "\x01");
  data.Send(Frame(9, transport_test::Payload(1, 9, 0, 16)));
  ExpectFatal(real_->Finish(),
              "R0 recv 9 16 1 0\nError 1, process 0:\n   SendInDoneMsg: receive ack failed\n");
}

// A request thread that does not end (its client sends nothing) is left running by the
// shut-down, which logs it and keeps the process table that the thread may still read.
TEST_F(RootProtocolTest, AThreadThatDoesNotStopKeepsTheTable) {
  Start(1, {"0:init", "0:sleep:1000", "0:end", "0:sleep:30000"});
  EXPECT_EQ(real_->process().AwaitLine("R0 init"), "R0 init");
  Peer silent = Peer::ConnectProven(port_, Channel::kControl, 1);
  EXPECT_EQ(real_->process().AwaitLine("R0 end"), "R0 end 0");
  silent.Send(Query(2, 0));
  EXPECT_EQ(silent.Receive(360),
            Field("127.0.0.1", 100) + Field(RankExecutable(), 256) + Int32(real_->pid()));
  const std::vector<std::string> events = EventTexts(real_->state_root());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "wait for ControlLoopClientThreads to exit in End timed out");
}

// Control connections that close at once, or stay silent past the wait for their command,
// are closed and written to the event log; the process goes on and ends normally.
TEST_F(RootProtocolTest, AConnectionWithoutACommandEndsNothing) {
  constexpr int kClosed = 3;
  Start(1, {"0:init", "0:sleep:11500", "0:end"});
  EXPECT_EQ(real_->process().AwaitLine("R0 init"), "R0 init");
  Peer silent = Peer::Connect(port_);
  for (int i = 0; i < kClosed; ++i) Peer::Connect(port_).Close();
  EXPECT_EQ(silent.Receive(32).size(), 32u);  // the challenge, then nothing
  EXPECT_TRUE(silent.AtEnd(15000));
  EXPECT_EQ(real_->Finish().exit_code, 0);
  EXPECT_EQ(
      CountEvents(real_->state_root(), "ControlLoopClient connection failed to prove the job.\n"),
      kClosed + 1);
}

// Connections that never prove the job hold up neither the ranks that register after them nor
// the shut-down, which closes them and writes each to the event log as a refused one.
TEST_F(RootProtocolTest, SilentConnectionsHoldUpNothing) {
  for (const int count : {1, 100}) {
    SCOPED_TRACE(count);
    Start(2, {"0:init", "0:end"});
    std::vector<Peer> silent;
    for (int i = 0; i < count; ++i) silent.push_back(Peer::Connect(port_));
    FakeRank one{1, 1111, {}, "/bin/one", 101};
    EXPECT_EQ(Register(one), "\x01");
    EXPECT_EQ(real_->process().AwaitLine("R0 init"), "R0 init");
    EXPECT_EQ(Ask("\x03"), "\x01");
    Peer all_done = one.control.AcceptProven(Channel::kControl, 0);
    EXPECT_EQ(all_done.Receive(1), "\x04");
    all_done.Send("\x01");
    EXPECT_EQ(real_->process().AwaitLine("R0 end"), "R0 end 0");
    for (Peer &peer : silent) {
      EXPECT_EQ(peer.Receive(32).size(), 32u);  // the challenge, then nothing
      EXPECT_TRUE(peer.AtEnd());
    }
    EXPECT_EQ(real_->Finish().exit_code, 0);
    const std::vector<std::string> events = EventTexts(real_->state_root());
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         "ControlLoopClient connection failed to prove the job.\n"),
              count);
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         "wait for ControlLoopClientThreads to exit in End timed out"),
              0);
  }
}

// Data input that ends rank 0, each from a fresh rank 0 with rank 1 registered: rank 0
// asleep, and rank 0 spinning in a receive (its own thread then reads the connection, and
// leaves the failure to the communication thread).
TEST_F(RootProtocolTest, BadDataInputEndsTheProcess) {
  const struct {
    int rank;  // in the hand-shake
    const char *name;
    std::string then;  // sent after the acknowledgement 1
    std::string expected;
  } cases[] = {
      {2, "rank too high", "", "Process out of range, remote_iproc: 2\n\n"},
      {-1, "negative rank", "", "Process out of range, remote_iproc: -1\n\n"},
      {1, "negative length", Int32(9) + Int32(-5), "memory allocation failed.\n"},
      {1, "closed between frames", "", "Socket 1 closed, terminating process 0\n"},
      {1, "closed in the length", Int32(9) + "\x01\x00", "Receiving length failed from socket 1\n"},
      {1, "closed in the payload", Int32(9) + Int32(10) + "abcd",
       "Receiving buffer failed from socket 1\n"},
  };
  const struct {
    const char *name;
    const char *directive;
    const char *spin_us;
  } waits[] = {{"asleep", "0:sleep:30000", nullptr}, {"receiving", "0:recv:7:16", "1000000"}};
  for (const auto &wait : waits) {
    for (const auto &c : cases) {
      SCOPED_TRACE(wait.name);
      if (wait.spin_us) setenv("TARVO_QUEUE_SPIN_US", wait.spin_us, 1);
      Start(2, {"0:init", wait.directive});
      unsetenv("TARVO_QUEUE_SPIN_US");
      FakeRank one{1, 1111, {}, "/bin/one", 101};
      EXPECT_EQ(Register(one), "\x01");
      {
        Peer data = Peer::ConnectProven(RealDataPort(), Channel::kData, c.rank);
        data.Send(Int32(c.rank));
        if (c.rank == 1) {
          EXPECT_EQ(data.Receive(1), "\x01") << c.name;
          data.Send(c.then);
        }
      }
      const std::string prefix = c.expected.rfind("Socket", 0) == 0
                                     ? "Error 1, process 0:\n   "
                                     : "Error 1, process 0:\n   CommunicationThread: ";
      ExpectFatal(real_->Finish(), prefix + c.expected, c.name);
    }
  }
}

// An outsider's tries against a running job's control and data ports: each is closed and
// written to the event log, none ends the job, and none gets a message delivered as rank 1's.
TEST_F(RootProtocolTest, OutsidersAreRefusedWhileTheJobRuns) {
  Start(2, {"0:init", "0:ports", "0:recv:9:16", "0:end"});
  FakeRank one{1, 1111, {}, "/bin/one", 101};
  EXPECT_EQ(Register(one), "\x01");
  const std::string ports = real_->process().AwaitLine("R0 ports ");
  ASSERT_FALSE(ports.empty());
  const int data_port = std::stoi(ports.substr(9));
  const std::string other_secret(64, '7');
  // A proof recorded on an earlier connection, replayed on a later one.
  std::string recorded;
  {
    Peer earlier = Peer::Connect(port_);
    const std::string nonce = earlier.Receive(32);
    const std::string own = RandomNonce();
    recorded = own + Int32(1) + ProofMac(kJobSecretHex, Channel::kControl, false, nonce, own, 1);
  }
  const std::string frame = Frame(9, transport_test::Payload(1, 9, 0, 16));
  const struct {
    const char *name;
    std::string bytes;  // sent after the connect, before the close
  } tries[] = {
      {"connect and close", ""},
      {"random bytes", RandomNonce() + RandomNonce() + RandomNonce() + RandomNonce() +
                           RandomNonce() + RandomNonce() + RandomNonce() + RandomNonce()},
      {"an HTTP request", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"},
      {"a cut-short registration", Registration(1, 1111, 2222, "127.0.0.1", "/x", 1).substr(0, 40)},
      {"command 5", "\x05"},
      {"command 7", "\x07"},
      {"a frame of length -1", Int32(9) + Int32(-1)},
      {"a frame of length 2^31-1", Int32(9) + Int32(0x7fffffff)},
      {"a data hand-shake as rank 1", Int32(1) + frame},
  };
  int control_tries = 1, data_tries = 0;  // the recorded one
  for (int port : {port_, data_port}) {
    for (const auto &t : tries) {
      SCOPED_TRACE(t.name);
      Peer outsider = Peer::Connect(port);
      EXPECT_EQ(outsider.Receive(32).size(), 32u);  // the challenge
      if (!t.bytes.empty()) outsider.Send(t.bytes);
      ++(port == port_ ? control_tries : data_tries);
    }
    // A replayed proof, a wrong secret, and a right proof for one rank claiming another.
    Peer replay = Peer::Connect(port);
    EXPECT_EQ(replay.Receive(32).size(), 32u);
    replay.Send(recorded);
    EXPECT_TRUE(replay.AtEnd());
    bool answered = true;
    Peer::ConnectProven(port, port == port_ ? Channel::kControl : Channel::kData, 1, other_secret,
                        &answered);
    EXPECT_FALSE(answered);
    control_tries += port == port_ ? 2 : 0;
    data_tries += port == port_ ? 0 : 2;
  }
  {
    Peer claims_other = Peer::ConnectProven(data_port, Channel::kData, 1);
    claims_other.Send(Int32(0) + frame);
    EXPECT_TRUE(claims_other.AtEnd());
    ++data_tries;
  }
  // Many held connections, let go together.
  std::vector<Peer> held;
  for (int i = 0; i < 100; ++i) held.push_back(Peer::Connect(i % 2 ? data_port : port_));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  held.clear();
  control_tries += 50;
  data_tries += 50;

  // Rank 1 itself is still served: its connection is taken, and its frame is the one received.
  Peer data = Peer::ConnectProven(data_port, Channel::kData, 1);
  data.Send(Int32(1));
  EXPECT_EQ(data.Receive(1), "\x01");
  data.Send(frame);
  EXPECT_EQ(real_->process().AwaitLine("R0 recv"), "R0 recv 9 16 1 0");
  EXPECT_EQ(Ask("\x03"), "\x01");
  Peer all_done = one.control.AcceptProven(Channel::kControl, 0);
  EXPECT_EQ(all_done.Receive(1), "\x04");
  all_done.Send("\x01");
  auto result = real_->Finish();
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("R0 end 0\n"), std::string::npos) << result.out;
  EXPECT_EQ(
      CountEvents(real_->state_root(), "ControlLoopClient connection failed to prove the job.\n"),
      control_tries);
  EXPECT_EQ(CountEvents(real_->state_root(),
                        "Data connection failed to prove the job after accepting socket\n"),
            data_tries);
}

}  // namespace
}  // namespace protocol_test
