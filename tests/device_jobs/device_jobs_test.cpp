// Jobs of device_rank under tarvorun: the device's entries between real processes, in all
// three protocols at once in both directions of every pair, with wildcards, probes, byte
// credit, the packet window, and the abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/tarvorun_job.h"

namespace {

using test_support::CountLines;
using test_support::ExpectClean;
using test_support::ExpectEveryRank;
using test_support::JobRun;
using test_support::LinesOf;

JobRun RunDeviceJob(int n, const std::vector<std::string> &directives,
                    const std::vector<std::string> &env_add = {}) {
  return test_support::RunJob(DEVICE_RANK, n, directives, env_add);
}

void ExpectAllDone(const JobRun &run, int n, const std::vector<std::string> &steps) {
  ExpectClean(run);
  for (const std::string &step : steps) ExpectEveryRank(run, n, step + " done");
  ExpectEveryRank(run, n, "end");
}

class DeviceJob : public ::testing::TestWithParam<int> {};

// Every rank sends every rank (itself included) short, eager and rendezvous messages while
// all of them send to it; receives posted before and after the sends, completed by waiting
// and by testing, named or with wildcards; then messages found by probes.
TEST_P(DeviceJob, EveryPairExchangesMessagesOfEverySizeBothWaysAtOnce) {
  const int n = GetParam();
  JobRun run = RunDeviceJob(n, {"exchange:2", "wild:2", "probe"});
  ExpectAllDone(run, n, {"exchange", "wild", "probe"});
}

INSTANTIATE_TEST_SUITE_P(Ranks, DeviceJob, ::testing::Values(4, 8));

// With 4096 bytes of credit most eager-sized messages find none and go by rendezvous; credit
// comes back as receives take the data, and eager sends resume.
TEST(DeviceJobCredit, WithLittleCreditEagerSendsFallBackAndCreditReturns) {
  JobRun run = RunDeviceJob(4, {"exchange:2", "wild:2"}, {"MPI_MEM_THRESH=4096"});
  ExpectAllDone(run, 4, {"exchange", "wild"});
}

bool HasLine(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Rank 2 aborts with code 3: its abort lines on standard error, the transport's fatal line
// with the code on standard output, exit code 1. The ranks waiting for it lose their
// connection to it (or to another rank that ended so before) and end too, so the job ends
// without its time-out.
TEST(DeviceJobAbort, ARankThatAbortsEndsTheJobWithExitCodeOne) {
  const int n = 4;
  JobRun run = RunDeviceJob(n, {"probe", "abort:2:3"});
  EXPECT_EQ(run.result.exit_code, 1) << run.result.out << run.result.err;
  const std::vector<std::string> err = LinesOf(run.result.err);
  EXPECT_TRUE(HasLine(err, "[2] device_rank Aborting program on request")) << run.result.err;
  EXPECT_TRUE(HasLine(err, "[2] on request")) << run.result.err;
  EXPECT_EQ(run.result.err.find("time-out"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("FAIL"), std::string::npos) << run.result.err;
  EXPECT_EQ(CountLines(run, "Error 3, process 2:"), 1) << run.result.out;
  for (int rank : {0, 1, 3}) {
    const std::string r = std::to_string(rank);
    EXPECT_EQ(CountLines(run, "Error 1, process " + r + ":"), 1) << run.result.out;
    int closed = 0;
    for (int peer = 0; peer < n; ++peer) {
      closed += CountLines(
          run, "   Socket " + std::to_string(peer) + " closed, terminating process " + r);
    }
    EXPECT_EQ(closed, 1) << run.result.out;
  }
}

}  // namespace
