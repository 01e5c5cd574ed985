/*
 * Starts tarvorun as a child process with both output streams on pipes, collects what it writes
 * and its exit code, and turns the lines printed by the ranks into maps that tests can query. The
 * constructor spawns and Finish drains and reaps, so a test can act on the running process between
 * the two. ParseReport feeds EnvOf, while ScratchDir holds the pid files through which tests find
 * the rank processes.
 */
#include "launcher_run.h"

#include "support/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace launcher_test {

namespace {

// The pointers borrow the strings' storage, so the vector passed in must outlive the result and
// stay unchanged. The closing null is what posix_spawn needs to find the end of argv and envp.
std::vector<char *> PointerArray(const std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (const std::string &s : strings) pointers.push_back(const_cast<char *>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::vector<std::string> InheritedEnvironment() {
  std::vector<std::string> env;
  for (char **entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

Tarvorun::Tarvorun(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  std::vector<std::string> argv = {TARVORUN};
  argv.insert(argv.end(), args.begin(), args.end());
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 below
  // lose that flag and survive as its standard output and error.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  const std::vector<char *> argp = PointerArray(argv), envp = PointerArray(env);
  if (posix_spawn(&pid_, TARVORUN, &actions, nullptr, argp.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start tarvorun");
  }
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or reading in Finish would never reach end of file.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

RunResult Tarvorun::Finish() {
  RunResult result;
  int fds[2] = {out_, err_};
  std::string *sinks[2] = {&result.out, &result.err};
  // Both pipes are drained before waitpid, because a child blocked on a full pipe would never
  // exit.
  while (test_support::PumpPipes(fds, sinks, -1)) {
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported as shells do: SIGKILL, number 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult RunTarvorun(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  return Tarvorun(args, env).Finish();
}

std::string Hex(const std::string &text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string Unhex(const std::string &hex) {
  std::string text;
  // Digits are taken in pairs and an odd last one is ignored, so "4a4" gives "J".
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return text;
}

RankReport ParseReport(const std::string &out) {
  RankReport report;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Output that is not a rank's report, such as tarvorun's own messages, is skipped here or by
    // the failed read of the rank below.
    if (line.size() < 2 || line[0] != 'R') continue;
    std::istringstream words(line.substr(1));
    int rank;
    std::string what, rest;
    if (!(words >> rank >> what)) continue;
    // A line with nothing after its keyword still counts: "R0 hello" adds one empty string under
    // "hello".
    std::getline(words >> std::ws, rest);
    if (what == "env") rest = Unhex(rest);
    if (what == "arg") {
      // The argument's index is dropped and only its text kept: "2 6162" becomes "ab". An empty
      // argument has no digits after the blank and yields an empty string.
      const size_t blank = rest.find(' ');
      rest = blank == std::string::npos ? "" : Unhex(rest.substr(blank + 1));
    }
    report[rank][what].push_back(rest);
  }
  return report;
}

std::map<std::string, std::string> EnvOf(const RankReport &report, int rank) {
  std::map<std::string, std::string> env;
  const auto found = report.find(rank);
  if (found == report.end() || !found->second.contains("env")) return env;
  for (const std::string &entry : found->second.at("env")) {
    const size_t eq = entry.find('=');
    // Only the first equals sign separates, so "A=b=c" maps A to "b=c".
    env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
  }
  return env;
}

ScratchDir::ScratchDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "launcher_test.XXXXXX";
  // mkdtemp fills in the X characters in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::map<int, pid_t> ScratchDir::Pids() const {
  std::map<int, pid_t> pids;
  for (const auto &entry : std::filesystem::directory_iterator(path_)) {
    const std::string name = entry.path().filename();
    // fake_rank writes to a .tmp name and then renames it, so skipping those names avoids reading
    // a half-written pid.
    if (!name.starts_with("pid.") || name.ends_with(".tmp")) continue;
    std::ifstream file(entry.path());
    pid_t pid = -1;
    file >> pid;
    pids[std::stoi(name.substr(4))] = pid;
  }
  return pids;
}

// A failure other than ESRCH, such as EPERM, still means the process exists. So does a zombie
// until its parent collects it.
bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace launcher_test
