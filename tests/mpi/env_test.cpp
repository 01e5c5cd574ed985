// Jobs of env_rank under tarvorun: what MPI_Init gives every rank, rank 0's debugger table,
// the options, MPI_Abort and a clean end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_run.h"

namespace launcher_test {
namespace {

// Starts env_rank as a job of n ranks through RunJob, has ParseReport sort the captured output by
// rank and by kind of line, and compares each report with how the job was started. Words takes a
// single-line report apart, while "arg" and "entry", which may span several lines, are read
// directly. Exit codes and stream contents are checked beside the reports. The canonical path
// matters because it is compared as text with argv[0] and with the executable named in the
// debugger table.
const std::string kProgram = std::filesystem::canonical(ENV_RANK).string();

// Keeps the named events of every job in a directory of the test's own.
const auto *const kStateRoot = ::testing::AddGlobalTestEnvironment(new StateRoot);

// The time-out only keeps a broken run from hanging the test.
RunResult RunJob(int n, const std::vector<std::string> &args = {}) {
  // Options before kProgram are for the launcher; args follow it and so reach the ranks.
  std::vector<std::string> command = {"-n", std::to_string(n), "--timeout", "60", kProgram};
  command.insert(command.end(), args.begin(), args.end());
  return RunTarvorun(command);
}

// The one report of a kind from a rank, split into words.
std::vector<std::string> Words(const RankReport &report, int rank, const std::string &what) {
  // at() throws when the rank or the kind is missing, which fails the test instead of creating an
  // empty entry.
  const auto &lines = report.at(rank).at(what);
  EXPECT_EQ(lines.size(), 1u) << "rank " << rank << " " << what;
  std::istringstream in(lines.front());
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

using Strings = std::vector<std::string>;

class Job : public ::testing::TestWithParam<int> {};

TEST_P(Job, EveryRankHoldsItsWorldAndSelfAndEndsCleanly) {
  const int n = GetParam();
  const RunResult run = RunJob(n);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const RankReport report = ParseReport(run.out);
  // Together with contains(rank) below, this proves the ranks are exactly 0 to n - 1, with no
  // stray one.
  ASSERT_EQ(report.size(), static_cast<size_t>(n)) << run.out;
  for (int rank = 0; rank < n; ++rank) {
    SCOPED_TRACE("rank " + std::to_string(rank));
    ASSERT_TRUE(report.contains(rank));
    EXPECT_EQ(Words(report, rank, "world"), (Strings{std::to_string(n), std::to_string(rank)}));
    EXPECT_EQ(Words(report, rank, "self"), (Strings{"1", "0"}));
    const Strings processor = Words(report, rank, "processor");
    ASSERT_EQ(processor.size(), 2u);
    // The report gives the length before the name, so "5 node1" passes; a name with a blank in it
    // would already fail the size check.
    EXPECT_EQ(processor[0], std::to_string(processor[1].size()));
    EXPECT_EQ(Words(report, rank, "version"), (Strings{"1", "2"}));
    EXPECT_EQ(Words(report, rank, "header-version"), (Strings{"1", "2"}));
    EXPECT_EQ(Words(report, rank, "pcontrol"), Strings{"0"});
    // Compared unsplit, so a path with blanks stays whole and an extra argument would show as a
    // second element.
    EXPECT_EQ(report.at(rank).at("arg"), Strings{kProgram});
    EXPECT_EQ(Words(report, rank, "finalized"), Strings{"1"});
  }
  EXPECT_EQ(run.err, "");
}

TEST_P(Job, RankZeroTablesEveryProcessForADebugger) {
  const int n = GetParam();
  const RunResult run = RunJob(n);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const RankReport report = ParseReport(run.out);
  EXPECT_EQ(Words(report, 0, "table"), (Strings{std::to_string(n), "1"}));
  const Strings &entries = report.at(0).at("entry");
  // Has to be fatal, since the loop indexes entries by rank.
  ASSERT_EQ(entries.size(), static_cast<size_t>(n));
  for (int rank = 0; rank < n; ++rank) {
    SCOPED_TRACE("rank " + std::to_string(rank));
    std::istringstream in(entries[rank]);
    int index = -1;
    std::string pid, host, exe;
    in >> index >> pid >> host >> exe;
    EXPECT_EQ(index, rank);
    // The table's pid must be the one that rank reported for itself, which ties each entry to the
    // right process.
    EXPECT_EQ(pid, Words(report, rank, "pid")[0]);
    // The host name depends on the machine, so it only has to be non-empty.
    EXPECT_NE(Unhex(host), "");
    EXPECT_EQ(Unhex(exe), kProgram);
  }
  for (int rank = 1; rank < n; ++rank) EXPECT_FALSE(report.at(rank).contains("table"));
}

INSTANTIATE_TEST_SUITE_P(Ranks, Job, ::testing::Values(1, 2, 4, 8));

TEST(JobOptions, VersionIsPrintedAndEveryLibraryOptionLeavesArgv) {
  // "-mpiqueuex" differs from a real option by one letter and must survive, which shows that
  // options are matched whole and not by prefix.
  const RunResult run = RunJob(2, {"-mpiversion", "-tarvoksq", "-mpiqueuex", "-mpiqueue"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const RankReport report = ParseReport(run.out);
  for (int rank = 0; rank < 2; ++rank)
    EXPECT_EQ(report.at(rank).at("arg"), (Strings{kProgram, "-mpiqueuex"})) << rank;
  const std::string banner =
      "TARVO 1.0.0 of December 2026., ADI version 2.00 - transport ch_nt_tcp\n"
      "Configured with (no configure options under NT)\n";
  size_t banners = 0;
  // Each search resumes one character after the last hit; two ranks must give two unbroken
  // banners.
  for (size_t at = run.out.find(banner); at != std::string::npos; at = run.out.find(banner, at + 1))
    ++banners;
  EXPECT_EQ(banners, 2u) << run.out;
}

TEST(JobAbort, AbortEndsTheJobWithTheAbortLines) {
  // The exit code is 1 although the abort code is 5; the 5 shows only in the printed error line.
  const RunResult run = RunJob(1, {"abort:0:5"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(
      run.err.starts_with("[0] MPI Abort by user Aborting program !\n[0] Aborting program!\n"))
      << run.err;
  EXPECT_NE(run.out.find("Error 5, process 0:\n"), std::string::npos) << run.out;
  EXPECT_FALSE(ParseReport(run.out).at(0).contains("finalized"));
}

}  // namespace
}  // namespace launcher_test
