// How a job ends under tarvorun, for the ways a program and its wrapper end, print, close and
// own descriptors: only a rank that has finished MPI_Finalize counts as finished, and nothing
// the program prints or does with its descriptors changes that (tests/mpi/endings.c).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/tarvorun_job.h"

namespace {

// Wrappers in the rank's place: $0 is the program, its case follows.
const char kPrintsEnvironment[] = "env >&2; exec \"$0\" \"$@\"";
const char kStdoutOnThree[] = "exec \"$0\" \"$@\" 3>&1";
const char kClosesThree[] = "exec \"$0\" \"$@\" 3>&-";

struct Ending {
  const char *name;
  int ranks;
  const char *wrapper;  // a shell line, or null for the program itself
  const char *how;      // the program's case
  int exit_code;
  bool finalized;                 // every rank prints "finalized"
  std::vector<std::string> also;  // lines every rank prints beside those
  const char *told;               // in tarvorun's lines; null: tarvorun says nothing
};

void PrintTo(const Ending &ending, std::ostream *out) {
  *out << ending.name << " at " << ending.ranks << " ranks";
}

const char kEarly[] = "exited with code 0 before MPI_Finalize; ending the job";

const Ending kEndings[] = {
    {"normal", 3, nullptr, "finalize", 0, true, {}, nullptr},
    {"leaves_early",
     3,
     nullptr,
     "leave",
     1,
     false,
     {},
     "rank 2 exited with code 0 "
     "before MPI_Finalize; ending the job"},
    {"wrapper_prints_environment_ranks_leave",
     3,
     kPrintsEnvironment,
     "leave-all",
     1,
     false,
     {},
     kEarly},
    {"prints_what_once_was_a_finish",
     3,
     nullptr,
     "forge",
     1,
     false,
     {},
     "rank 2 exited with code 0 before MPI_Finalize; ending the job"},
    {"all_print_what_once_was_a_finish", 3, nullptr, "forge-all", 1, false, {}, kEarly},
    {"own_socket_on_3", 2, nullptr, "own-socket", 0, true, {"own channel quiet"}, nullptr},
    {"own_pipe_on_3", 2, nullptr, "own-pipe", 0, true, {"own channel quiet"}, nullptr},
    {"wrapper_puts_stdout_on_3", 2, kStdoutOnThree, "finalize", 0, true, {}, nullptr},
    {"wrapper_closes_3", 2, kClosesThree, "finalize", 0, true, {}, nullptr},
    {"long_stderr_without_line_feed", 2, nullptr, "long-stderr", 0, true, {}, nullptr},
    {"finalize_at_exit_registered_before_init", 2, nullptr, "atexit-before", 0, true, {}, nullptr},
    {"finalize_at_exit_registered_before_init", 3, nullptr, "atexit-before", 0, true, {}, nullptr},
    {"finalize_at_exit_registered_after_init", 3, nullptr, "atexit-after", 0, true, {}, nullptr},
    {"finalize_at_exit_registered_after_init", 4, nullptr, "atexit-after", 0, true, {}, nullptr},
    {"finalize_at_exit_after_first_contact", 2, nullptr, "atexit-first", 0, true, {}, nullptr},
    {"finalize_at_exit_after_first_contact", 4, nullptr, "atexit-first", 0, true, {}, nullptr},
    {"peer_fails_while_others_finalize",
     4,
     nullptr,
     "peer-fails",
     3,
     false,
     {"sum 6"},
     "rank 2 exited with code 3; ending the job"},
};

// The program's own lines ("R<rank> ..."), sorted: a failing transport adds lines of its own.
std::vector<std::string> RankLines(const std::vector<std::string> &lines) {
  std::vector<std::string> own;
  for (const std::string &line : lines) {
    if (line.size() > 1 && line[0] == 'R' && line[1] >= '0' && line[1] <= '9') own.push_back(line);
  }
  std::sort(own.begin(), own.end());
  return own;
}

class EndingTest : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingTest, EndsWithTheCodeAndLinesOfWhatTheRanksDid) {
  const Ending &ending = GetParam();
  const test_support::JobRun run =
      ending.wrapper == nullptr ? test_support::RunJob(ENDINGS, ending.ranks, {ending.how})
                                : test_support::RunJob("/bin/sh", ending.ranks,
                                                       {"-c", ending.wrapper, ENDINGS, ending.how});
  const auto &result = run.result;
  EXPECT_EQ(result.exit_code, ending.exit_code) << result.out << result.err;
  EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;

  std::vector<std::string> expected;
  for (int rank = 0; rank < ending.ranks; ++rank) {
    const std::string who = "R" + std::to_string(rank) + " ";
    expected.push_back(who + "started");
    if (ending.finalized) expected.push_back(who + "finalized");
    for (const std::string &line : ending.also) expected.push_back(who + line);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(RankLines(run.lines), expected) << result.out;
  if (ending.exit_code == 0) {
    EXPECT_EQ(run.lines.size(), expected.size())
        << "nothing else on standard output: " << result.out;
  }

  if (ending.told == nullptr) {
    EXPECT_EQ(result.err.find("tarvorun:"), std::string::npos) << result.err;
  } else {
    // One line says why the job ended; the time-out never had to.
    EXPECT_NE(result.err.find(ending.told), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("time-out"), std::string::npos) << result.err;
  }
  if (std::string(ending.how) == "long-stderr") {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), 'x'), 50000 * ending.ranks);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, EndingTest, ::testing::ValuesIn(kEndings), [](const auto &info) {
  return info.param.name + std::string("_") + std::to_string(info.param.ranks);
});

}  // namespace
