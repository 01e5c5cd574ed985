// Jobs of many ranks whose connections arrive at one rank in crowds: every pair connecting
// through the first all-to-all (tests/mpi/wide.c checks every byte), and every rank sending
// to rank 0 at once. A crowd that loses a connection fails some runs, not every one, so each
// job runs several times.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/tarvorun_job.h"

namespace {

struct WideJob {
  const char *name;  // the program's case
  int ranks;
};

void PrintTo(const WideJob &job, std::ostream *out) {
  *out << job.name << " on " << job.ranks << " ranks";
}

constexpr WideJob kJobs[] = {{"alltoall", WIDE_ALLTOALL_RANKS}, {"fanin", WIDE_FANIN_RANKS}};
constexpr int kRuns = 3;
constexpr const char *kRounds = "2";  // the second round runs over the open connections

class WideJobTest : public ::testing::TestWithParam<WideJob> {};

TEST_P(WideJobTest, EveryConnectionOfTheCrowdIsTaken) {
  const WideJob &job = GetParam();
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    test_support::ExpectClean(test_support::RunJob(WIDE, job.ranks, {job.name, kRounds}));
  }
}

INSTANTIATE_TEST_SUITE_P(Crowds, WideJobTest, ::testing::ValuesIn(kJobs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
