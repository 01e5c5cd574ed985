/*
 * Runs a multi-rank job as a child process and checks what it printed. RunJob waits for the job to
 * finish, then splits its standard output into lines; the checks work on that finished JobRun.
 * They compare whole lines, so a rank's line with extra text around it counts as missing.
 */
#include "support/tarvorun_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace test_support {

JobRun RunJob(const std::string &program, int n, const std::vector<std::string> &args,
              const std::vector<std::string> &env_add) {
  // Declared before the job, so the state directory is destroyed after the child process object
  // that uses it.
  ScratchDir state;
  std::vector<std::string> argv = {TARVORUN, "-n", std::to_string(n), "--timeout", "90", program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> add = {"TARVO_ROOT=" + state.path()};
  add.insert(add.end(), env_add.begin(), env_add.end());
  ChildProcess job(argv, Environment(kJobVariables, add));
  JobRun run{job.Finish(120000), {}};
  run.lines = LinesOf(run.result.out);
  return run;
}

std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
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
  // The job's output goes into the failure message, since nothing else shows it.
  EXPECT_EQ(run.result.exit_code, 0) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.err.find("Sanitizer"), std::string::npos) << run.result.err;
}

}  // namespace test_support
