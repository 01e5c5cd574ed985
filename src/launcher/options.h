// The command line of tarvorun.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvo::launcher {

struct LaunchOptions {
  int nproc = 0;
  // Empty: every rank runs on this host. Otherwise rank r runs on hosts[r % hosts.size()].
  std::vector<std::string> hosts;
  std::optional<double> timeout_seconds;
  std::string remote_start = "ssh";
  // The program and its arguments, exactly as given.
  std::vector<std::string> program;
  bool help = false;
};

// The help text, which also states the rules of placement, quoting and exit codes.
extern const char kUsage[];

// Parses argv; on failure returns false with a one-line reason in *error.
bool ParseOptions(int argc, const char *const *argv, LaunchOptions *options, std::string *error);

// The largest job whose size and ranks still fit the library's 10-character number buffers.
inline constexpr int kMaxProcesses = 999999999;

}  // namespace tarvo::launcher
