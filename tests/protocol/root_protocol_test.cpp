// A real rank 0 against fake ranks: registrations, the answers to queries, the in-done and
// all-done barrier, and the inputs that rank 0 refuses or that end it.
#include <gtest/gtest.h>

#include "fake_peer.h"
#include "payload_pattern.h"
#include "platform/host/eventlog.h"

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
    Peer client = Peer::Connect(port_);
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
    Peer all_done = (expected == 1 ? one : two).control.Accept();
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
  Peer early = Peer::Connect(port_);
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
    Peer::Connect(port_).Send(std::string(1, c.command));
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
  Peer all_done = one.control.Accept();
  EXPECT_EQ(all_done.Receive(1), "\x04");
  all_done.Send("\x01");
  Peer data = Peer::Connect(RealDataPort());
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
  Peer silent = Peer::Connect(port_);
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
  EXPECT_TRUE(silent.AtEnd(15000));
  EXPECT_EQ(real_->Finish().exit_code, 0);
  EXPECT_EQ(CountEvents(real_->state_root(),
                        "Failure to read command from ControlLoopClient connection.\n"),
            kClosed + 1);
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
        Peer data = Peer::Connect(RealDataPort());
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

}  // namespace
}  // namespace protocol_test
