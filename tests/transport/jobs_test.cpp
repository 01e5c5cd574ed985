// Jobs of transport_rank under tarvorun: the data channel, connection set-up and the
// shut-down barrier between real processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace transport_test {
namespace {

struct JobRun {
  ChildProcess::Result result;
  std::vector<std::string> lines;  // standard output, line by line
};

// Runs `n` ranks doing `directives` (the time-out only bounds a broken run).
JobRun RunJob(int n, const std::vector<std::string> &directives,
              const std::vector<std::string> &env_add = {}) {
  ScratchDir state;
  std::vector<std::string> argv = {TARVORUN,    "-n", std::to_string(n),
                                   "--timeout", "90", TRANSPORT_RANK};
  argv.insert(argv.end(), directives.begin(), directives.end());
  std::vector<std::string> add = {"TARVO_ROOT=" + state.path()};
  add.insert(add.end(), env_add.begin(), env_add.end());
  ChildProcess job(argv, Environment(kJobVariables, add));
  JobRun run{job.Finish(120000), {}};
  std::istringstream out(run.result.out);
  for (std::string line; std::getline(out, line);) run.lines.push_back(line);
  return run;
}

int CountLines(const JobRun &run, const std::string &line) {
  return static_cast<int>(std::count(run.lines.begin(), run.lines.end(), line));
}

void ExpectEveryRank(const JobRun &run, int n, const std::string &what) {
  for (int rank = 0; rank < n; ++rank) {
    EXPECT_EQ(CountLines(run, "R" + std::to_string(rank) + " " + what), 1)
        << "rank " << rank << ": " << what;
  }
}

void ExpectClean(const JobRun &run) {
  EXPECT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.err.find("Sanitizer"), std::string::npos) << run.result.err;
}

class JobSizeTest : public ::testing::TestWithParam<int> {};

// Every rank sends to every rank, itself included, under two types and several sizes (zero
// included), sends starting at a different peer on each rank so that first connects cross;
// each message arrives once, intact and in order per sender and type, and every pair of
// ranks ends with one connection.
TEST_P(JobSizeTest, EveryRankTalksToEveryRank) {
  const int n = GetParam();
  JobRun run =
      RunJob(n, {"all:init", "all:mesh:8", "all:sockets:" + std::to_string(n - 1), "all:end"});
  ExpectClean(run);
  ExpectEveryRank(run, n, "mesh done");
  ExpectEveryRank(run, n, "sockets " + std::to_string(n - 1));
  ExpectEveryRank(run, n, "end 0");
}

INSTANTIATE_TEST_SUITE_P(Ranks, JobSizeTest, ::testing::Values(1, 2, 4, 8));

// With about 70 ranks each communication thread waits on more than 64 handles.
TEST(Job, SeventyRanksTalkToEachOther) {
  const int n = 70;
  JobRun run = RunJob(n, {"all:init", "all:mesh:2", "all:sockets:69", "all:end"});
  ExpectClean(run);
  ExpectEveryRank(run, n, "mesh done");
  ExpectEveryRank(run, n, "end 0");
}

// A message longer than the receiving buffer fills it and reports 2.
TEST(Job, ASendToSelfUsesNoConnection) {
  JobRun run = RunJob(
      2, {"all:init", "all:send:self:5:100", "all:send:self:5:0", "all:probe:5", "all:recv:5:100:2",
          "all:send:self:6:100", "all:recv:6:40", "all:sockets:0", "all:end"});
  ExpectClean(run);
  for (int rank = 0; rank < 2; ++rank) {
    const std::string r = std::to_string(rank);
    EXPECT_EQ(CountLines(run, "R" + r + " probe 5 1 " + r), 1);
    EXPECT_EQ(CountLines(run, "R" + r + " recv 5 100 " + r + " 0"), 1);
    EXPECT_EQ(CountLines(run, "R" + r + " recv 5 0 " + r + " 0"), 1);
    EXPECT_EQ(CountLines(run, "R" + r + " recv 6 40 " + r + " 2"), 1);
  }
  ExpectEveryRank(run, 2, "sockets 0");
}

// The first send connects; later sends keep that connection, and the peer answers on it.
TEST(Job, TheFirstSendConnectsAndLaterSendsReuseTheConnection) {
  JobRun run = RunJob(
      2, {"0:init", "0:send:1:5:10", "0:reuse:1:20", "1:init", "1:recv:5:10", "1:connected:0",
          "1:send:0:6:10", "1:recv:7:64:20", "0:recv:6:10", "all:sockets:1", "all:end"});
  ExpectClean(run);
  EXPECT_EQ(CountLines(run, "R0 reused 1"), 1);
  EXPECT_EQ(CountLines(run, "R1 connected 0"), 1);
  EXPECT_EQ(CountLines(run, "R0 recv 6 10 1 0"), 1);
  ExpectEveryRank(run, 2, "sockets 1");
}

// Rank 1 is held in its connect to rank 2 (which starts late) when rank 3 connects to it:
// rank 3's connection is taken, although rank 1 is the lower rank.
TEST(Job, AThirdRankIsServedWhileAConnectRuns) {
  JobRun run =
      RunJob(4, {"2:sleep:2500", "all:init", "3:sleep:500", "3:send:1:9:10", "1:send:2:5:10",
                 "1:recv:9:10", "1:send:3:6:10", "2:recv:5:10", "3:recv:6:10", "all:end"});
  ExpectClean(run);
  EXPECT_EQ(CountLines(run, "R1 recv 9 10 3 0"), 1);
  EXPECT_EQ(CountLines(run, "R3 recv 6 10 1 0"), 1);
  EXPECT_EQ(CountLines(run, "R2 recv 5 10 1 0"), 1);
}

// Rank 3 reaches the end first and leaves it only after every rank has entered it.
TEST(Job, TheFirstRankToEndWaitsForTheLast) {
  ScratchDir dir;
  const std::string log = dir.path() + "/marks";
  JobRun run = RunJob(4,
                      {"all:init", "3:mark:enter", "3:end", "3:mark:leave", "0,1,2:sleep:700",
                       "0,1,2:mark:enter", "0,1,2:end", "0,1,2:mark:leave"},
                      {"TRANSPORT_TEST_LOG=" + log});
  ExpectClean(run);
  std::istringstream marks(ReadFile(log));
  std::vector<std::string> order;
  for (std::string line; std::getline(marks, line);) order.push_back(line);
  ASSERT_EQ(order.size(), 8u) << ReadFile(log);
  EXPECT_EQ(order[0], "R3 enter");
  for (size_t i = 0; i < 4; ++i) EXPECT_NE(order[i].find("enter"), std::string::npos) << i;
  for (size_t i = 4; i < 8; ++i) EXPECT_NE(order[i].find("leave"), std::string::npos) << i;
}

// A job of one process ends without control traffic, and its transport threads stop.
TEST(Job, AOneProcessJobEndsWithItsThreadsStopped) {
  JobRun run =
      RunJob(1, {"all:init", "all:send:self:3:10", "all:recv:3:10", "all:end", "all:stopped"});
  ExpectClean(run);
  EXPECT_EQ(CountLines(run, "R0 end 0"), 1);
  EXPECT_EQ(CountLines(run, "R0 stopped"), 1);
}

}  // namespace
}  // namespace transport_test
