// The start-up of a process alone: its environment, the job-size limits, the port file and
// the failure event.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_peer.h"

#include "platform/event.h"
#include "platform/eventlog.h"
#include "platform/handle.h"
#include "platform/named_event.h"
#include "platform/wait.h"
#include "support/child_process.h"

namespace transport_test {
namespace {

using test_support::ChildProcess;
using test_support::Environment;
using test_support::Hex;
using test_support::kJobVariables;
using test_support::ReadFile;
using test_support::ScratchDir;

// Each test runs transport_rank as a child process with chosen job variables and directives, waits
// for it to finish, then compares its exit code and output with the expected text. SetUp points
// TARVO_ROOT at a scratch directory before the child starts, and EventTexts later reads the event
// log in the test's own process under that same setting. The tests therefore call Run first and
// look at the log, the port file or the named event afterwards.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TARVO_ROOT", state_.path().c_str(), 1); }
  void TearDown() override { unsetenv("TARVO_ROOT"); }

  // transport_rank with exactly the job variables given (the others unset).
  ChildProcess::Result Run(const std::vector<std::string> &variables,
                           const std::vector<std::string> &directives) {
    std::vector<std::string> argv = {TRANSPORT_RANK};
    argv.insert(argv.end(), directives.begin(), directives.end());
    ChildProcess rank(argv, Environment(kJobVariables, variables));
    return rank.Finish(30000);
  }

  // Keeps log order, so back() is the last matching entry. A record without strings is skipped,
  // which makes strings[0] valid.
  std::vector<std::string> EventTexts() {
    std::vector<tarvo::platform::EventRecord> events;
    tarvo::platform::ReadEventLogFile(nullptr, "Application", &events);
    std::vector<std::string> texts;
    for (const auto &event : events) {
      if (event.source == "tarvo" && !event.strings.empty()) texts.push_back(event.strings[0]);
    }
    return texts;
  }

  // GoogleTest builds a new fixture object for each test, so events logged under one test's state_
  // do not reach another's EventTexts. Port files go into files_, apart from that state.
  ScratchDir state_;
  ScratchDir files_;
};

TEST_F(StartupTest, WithoutEnvironmentTheProcessIsRankZeroOfOne) {
  // The send to self comes before the receive, so it has to return with no receive waiting. Of the
  // 8 bytes, 4 hold the sequence number and 4 the pattern; the child checks them itself and exits
  // 3 on a mismatch.
  auto result = Run({}, {"all:init", "all:state", "all:send:self:4:8", "all:recv:4:8", "all:end"});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("R0 state 0 1 0 0 1\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("R0 end 0\n"), std::string::npos) << result.out;
}

// 1024 is the first size over the limit, and "abc" counts as 0. In a job of 4 the valid ranks are
// 0 to 3, so the 4 in the message is an exclusive bound. The "process" number repeats MPI_IPROC
// even when it is out of range.
TEST_F(StartupTest, BadJobSizesAndRanksEndTheStartUp) {
  const struct {
    const char *nproc, *iproc, *expected;
  } cases[] = {
      {"1024", "0", "Error 1, process 0:\n   Current implementation limited to 1023 processes\n\n"},
      {"0", "0", "Error 1, process 0:\n   Invalid number of processes: 0\n"},
      {"abc", "0", "Error 1, process 0:\n   Invalid number of processes: 0\n"},
      {"4", "4", "Error 1, process 4:\n   Rank out of range: 4 is not between 0 and 4\n"},
      {"4", "-1", "Error 1, process -1:\n   Rank out of range: -1 is not between 0 and 4\n"},
  };
  for (const auto &c : cases) {
    auto result = Run({std::string("MPI_NPROC=") + c.nproc, std::string("MPI_IPROC=") + c.iproc},
                      {"all:init", "all:state"});
    EXPECT_EQ(result.exit_code, 1) << c.nproc << " " << c.iproc;
    // Comparing the whole output also shows that the process ended inside init, since neither
    // "init" nor "state" was printed.
    EXPECT_EQ(result.out, c.expected) << c.nproc << " " << c.iproc;
  }
}

TEST_F(StartupTest, ASendOutsideTheJobEndsTheProcess) {
  auto result = Run({}, {"all:init", "all:send:1:5:4"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out,
            "R0 init\nError 1, process 0:\n   Send out of range: 1 is not between 0 and 1\n");
}

// A job of 1023 starts: rank 1022 registers with a stand-in for rank 0.
TEST_F(StartupTest, AJobOf1023ProcessesStarts) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one; getsockname then
  // reads it back for MPI_ROOTPORT. Listening before the child starts means its connection is
  // queued even if accept has not been reached.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), length), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
  // The root's side needs its own thread because Run blocks until the child exits, while the child
  // is waiting for these answers.
  std::thread root([listener] {
    using namespace protocol_test;
    Peer client(accept(listener, nullptr, nullptr));
    const std::string nonce = RandomNonce();
    client.Send(nonce);
    const std::string proof = client.Receive(68);
    if (proof.size() != 68) return;
    // The answer covers the nonce sent above, the first 32 bytes received and the integer at
    // offset 32, so it can only be computed after the child's 68 bytes have arrived.
    client.Send(ProofMac(kJobSecretHex, Channel::kControl, true, nonce, proof.substr(0, 32),
                         Int32At(proof, 32)));
    if (client.Receive(373).size() == 373) client.Send("\x01");
  });
  // 1022 is the highest rank of a job of 1023. The exit directive leaves without calling
  // MPID_NT_Tcp_End, so the shut-down is not part of this test.
  auto result = Run({"MPI_NPROC=1023", "MPI_IPROC=1022", "MPI_ROOTHOST=127.0.0.1",
                     std::string("TARVO_JOB_SECRET=") + protocol_test::kJobSecretHex,
                     "MPI_ROOTPORT=" + std::to_string(ntohs(address.sin_port))},
                    {"all:init", "all:state", "all:exit:0"});
  // Joined before the close, because the thread calls accept on this descriptor.
  root.join();
  close(listener);
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.out.find("R1022 state 1022 1023 0 1022 1023\n"), std::string::npos)
      << result.out;
}

// The variables of a launched job of one process. MPI_EXTRA is the path of the file that receives
// the control port, and the job id is the stem of the failure event's name: "jobmade" gives
// "jobmade.MPIEvent".
std::vector<std::string> LaunchedRankZero(const std::string &job_id, const std::string &extra) {
  return {"MPI_JOBID=" + job_id,    "MPI_IPROC=0",       "MPI_NPROC=1", "MPI_ROOTPORT=-1",
          "MPI_ROOTHOST=127.0.0.1", "MPI_EXTRA=" + extra};
}

// "%d\n" and a NUL at the start of the file, the rest of it left as it was.
TEST_F(StartupTest, RankZeroWritesItsControlPortIntoTheExtraFile) {
  const std::string extra = files_.path() + "/port";
  // The file must exist beforehand, and 24 bytes is longer than any port record (at most 5 digits,
  // a newline and a NUL), so some filler is left to compare.
  const std::string filler(24, 'x');
  {
    FILE *file = std::fopen(extra.c_str(), "w");
    std::fputs(filler.c_str(), file);
    std::fclose(file);
  }
  auto result = Run(LaunchedRankZero("portjob", extra), {"all:init", "all:ports", "all:end"});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const size_t at = result.out.find("R0 ports ");
  ASSERT_NE(at, std::string::npos);
  // "R0 ports " is 9 characters long, so at + 9 is the start of the listen port and the next space
  // precedes the control port. For "R0 ports 4000 4001" this takes "4001"; the record is then 6
  // bytes and 18 bytes of filler must remain.
  const std::string control =
      result.out.substr(result.out.find(' ', at + 9) + 1,
                        result.out.find('\n', at) - result.out.find(' ', at + 9) - 1);
  const std::string record = control + "\n" + std::string(1, '\0');
  EXPECT_EQ(ReadFile(extra), record + filler.substr(record.size()));
}

// A rank 0 that cannot write its port sets the failure event (created when the launcher had
// not) and logs why.
TEST_F(StartupTest, AMissingExtraFileSetsTheFailureEvent) {
  const std::string extra = files_.path() + "/missing-port";
  for (bool launcher_made_event : {true, false}) {
    const std::string job = launcher_made_event ? "jobmade" : "jobnotmade";
    // Opened before the child runs and held until after the wait, so the child finds an existing
    // event and its state can still be read here.
    HANDLE event = launcher_made_event
                       ? tarvo::platform::OpenNamedEvent((job + ".MPIEvent").c_str(),
                                                         tarvo::platform::NamedEventOpen::kOrCreate,
                                                         true, false)
                       : nullptr;
    auto result = Run(LaunchedRankZero(job, extra), {"all:init", "all:state"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "Error 2, process 0:\n   CreateFile failed: " + extra + "\n");
    // Both passes share one log, so only the last entry belongs with certainty to this run.
    std::vector<std::string> logged = EventTexts();
    ASSERT_FALSE(logged.empty());
    if (launcher_made_event) {
      // A timeout of 0 only polls: the child has already exited, so the event must be set by now.
      EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
      CloseHandle(event);
      EXPECT_EQ(logged.back(), "CreateFile failed: " + extra + "\n");
    } else {
      EXPECT_EQ(logged.back(), "Mutex was not previously created, error: 0\n");
    }
  }
}

TEST_F(StartupTest, AJobIdThatCannotNameTheEventIsRefused) {
  for (const std::string &job : {std::string(91, 'j'), std::string("a/b"), std::string("a\\b")}) {
    // 91 is one character over the limit. The extra file does not exist either, so getting the job
    // id error instead of "CreateFile failed" shows that the id is checked first.
    auto result = Run(LaunchedRankZero(job, files_.path() + "/none"), {"all:init"});
    EXPECT_EQ(result.exit_code, 1) << job;
    EXPECT_EQ(result.out,
              "Error 1, process 0:\n   Invalid job id: longer than 90 characters or holding a "
              "path character\n")
        << job;
  }
  EXPECT_TRUE(EventTexts().empty());
}

// "-nt_tcp_verbose" anywhere after the program name is removed and turns the traces on.
TEST_F(StartupTest, TheVerboseOptionIsTakenOutOfTheArguments) {
  // The program name and five directives remain, hence "argv 6". The argv directive has to follow
  // init, which edits the arguments.
  auto result = Run({}, {"-nt_tcp_verbose", "all:init", "-nt_tcp_verbose", "all:argv",
                         "all:send:self:2:1", "all:recv:2:1", "all:end"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.out.find("R0 argv 6\n"), std::string::npos) << result.out;
  // The child prints its arguments in hex, so the option is searched for in hex too.
  EXPECT_EQ(result.out.find(Hex("-nt_tcp_verbose")), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("[0]NT_PIbsend called: 0 to 0, tag: 2, length: 1\n"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace transport_test
