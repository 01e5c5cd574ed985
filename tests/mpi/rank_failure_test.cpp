// A rank that fails ends its whole job under tarvorun, whatever the other ranks are doing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "support/child_process.h"

namespace {

struct Failure {
  const char *how;
  int exit_code;
  const char *told;  // what tarvorun says of the failing rank, after "rank N "
};

// The library ends a process that calls MPI_Abort with exit code 1, whatever code it was given;
// a rank that leaves with code 0 before it has finished counts as code 1.
constexpr Failure kFailures[] = {
    {"exit", 3, "exited with code 3"},
    {"exit0", 1, "exited with code 0 before MPI_Finalize"},
    {"noinit", 1, "exited with code 0 before MPI_Finalize"},
    {"signal", 128 + SIGKILL, "was killed by signal 9"},
    {"abort", 1, "exited with code 1"},
};

test_support::ChildProcess::Result RunJob(const Failure &failure, const char *others, int nproc,
                                          const std::string &pids, const char *who) {
  test_support::ScratchDir state;
  // The time-out is far beyond the failure's grace: reaching it is the fault looked for.
  test_support::ChildProcess job(
      {TARVORUN, "-n", std::to_string(nproc), "--timeout", "60", RANK_FAILURE, failure.how, others,
       pids, who},
      test_support::Environment(test_support::kJobVariables, {"TARVO_ROOT=" + state.path()}));
  const test_support::ChildProcess::Result result = job.Finish(90000);
  EXPECT_EQ(result.exit_code, failure.exit_code) << result.err;
  EXPECT_EQ(result.err.find("time-out"), std::string::npos) << result.err;
  return result;
}

// Every rank wrote its pid, and none outlived the job.
void ExpectAllGone(const std::string &pids, int nproc) {
  int seen = 0;
  for (const auto &file : std::filesystem::directory_iterator(pids)) {
    std::ifstream in(file.path());
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0) << file.path();
    ++seen;
    const bool runs = kill(pid, 0) == 0 || errno != ESRCH;
    EXPECT_FALSE(runs) << file.path() << " (pid " << pid << ") outlived its job";
    if (runs) kill(pid, SIGKILL);
  }
  EXPECT_EQ(seen, nproc);
}

using Case = std::tuple<Failure, const char *, int>;  // failure, what the others do, ranks

std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
  return std::string(std::get<0>(info.param).how) + "_" + std::get<1>(info.param) + "_" +
         std::to_string(std::get<2>(info.param));
}

class RankFailure : public ::testing::TestWithParam<Case> {};

TEST_P(RankFailure, EndsTheJobWithTheFailingRanksCode) {
  const auto &[failure, others, nproc] = GetParam();
  test_support::ScratchDir pids;
  const auto result = RunJob(failure, others, nproc, pids.path(), "last");
  // The failing rank is named (its peers, failing as it goes, may be named before it).
  const std::string told = "tarvorun: rank " + std::to_string(nproc - 1) + " " + failure.told;
  EXPECT_NE(result.err.find(told), std::string::npos) << result.err;
  ExpectAllGone(pids.path(), nproc);
}

INSTANTIATE_TEST_SUITE_P(Jobs, RankFailure,
                         ::testing::Combine(::testing::ValuesIn(kFailures),
                                            ::testing::Values("finalize", "barrier", "compute"),
                                            ::testing::Values(2, 4)),
                         CaseName);

// Rank 0 goes while the others still connect through it. They end for its going, and none
// of them speaks of a proof of the job: nothing was proven wrong.
class RankZeroFailure : public ::testing::TestWithParam<Case> {};

TEST_P(RankZeroFailure, ThePeersSayNothingOfProofs) {
  const auto &[failure, others, nproc] = GetParam();
  test_support::ScratchDir pids;
  const auto result = RunJob(failure, others, nproc, pids.path(), "first");
  EXPECT_NE(result.err.find(std::string("tarvorun: rank 0 ") + failure.told), std::string::npos)
      << result.err;
  for (const std::string &output : {result.out, result.err}) {
    EXPECT_EQ(output.find("proof"), std::string::npos) << output;
    EXPECT_EQ(output.find("prove"), std::string::npos) << output;
  }
  ExpectAllGone(pids.path(), nproc);
}

INSTANTIATE_TEST_SUITE_P(Jobs, RankZeroFailure,
                         ::testing::Combine(::testing::Values(kFailures[1], kFailures[4]),
                                            ::testing::Values("finalize", "barrier"),
                                            ::testing::Values(4)),
                         CaseName);

}  // namespace
