// Running tarvorun from a test and reading what the ranks of fake_rank printed.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace launcher_test {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// The test's own environment.
std::vector<std::string> InheritedEnvironment();

// tarvorun started with args (tarvorun itself not included) and env.
class Tarvorun {
 public:
  Tarvorun(const std::vector<std::string> &args, const std::vector<std::string> &env);
  pid_t pid() const { return pid_; }
  // Reads its output to the end and collects it.
  RunResult Finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
};

RunResult RunTarvorun(const std::vector<std::string> &args,
                      const std::vector<std::string> &env = InheritedEnvironment());

std::string Hex(const std::string &text);
std::string Unhex(const std::string &hex);

// The lines "R<rank> <what> <rest>" of fake_rank's output: by rank, the rests of each what
// (hex strings decoded for "env" and "arg").
using RankReport = std::map<int, std::map<std::string, std::vector<std::string>>>;
RankReport ParseReport(const std::string &out);

// The environment one rank printed with its "env" action, as NAME -> value.
std::map<std::string, std::string> EnvOf(const RankReport &report, int rank);

// A fresh directory that is removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string &path() const { return path_; }
  // The pids that fake_rank --dir wrote, by rank.
  std::map<int, pid_t> Pids() const;

 private:
  std::string path_;
};

bool ProcessExists(pid_t pid);

// Keeps the state of the named events of every job in a directory of the test's own: TARVO_ROOT
// points there while the tests run. Register it with ::testing::AddGlobalTestEnvironment.
class StateRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<ScratchDir>();
    setenv("TARVO_ROOT", root_->path().c_str(), 1);
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<ScratchDir> root_;
};

}  // namespace launcher_test
