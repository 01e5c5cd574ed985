// A job of test ranks under tarvorun, and the checks of their "R<rank> ..." lines.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace test_support {

struct JobRun {
  ChildProcess::Result result;
  std::vector<std::string> lines;  // standard output, line by line
};

// Runs `n` ranks of `program` with `args` under tarvorun, in a state directory of its own and
// the test's environment without the job variables, plus `env_add`. tarvorun's --timeout
// only bounds a broken run.
JobRun RunJob(const std::string &program, int n, const std::vector<std::string> &args,
              const std::vector<std::string> &env_add = {});

// The lines of a program's output, without their line ends.
std::vector<std::string> LinesOf(const std::string &text);

int CountLines(const JobRun &run, const std::string &line);

// Each rank printed "R<rank> what" exactly once.
void ExpectEveryRank(const JobRun &run, int n, const std::string &what);

// Exit code 0 and no sanitizer report.
void ExpectClean(const JobRun &run);

}  // namespace test_support
