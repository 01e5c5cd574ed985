// Starting a rank on another host through a command template such as "ssh" or
// "ip netns exec {host}".
#pragma once

#include <string>
#include <vector>

#include "launcher/contract.h"

namespace tarvo::launcher {

struct RemoteStart {
  std::vector<std::string> words;  // the template, split at blanks
  // The far side hands its command to a shell (ssh, rsh): the rank's command goes as one
  // quoted command line. Otherwise it goes as separate words.
  bool shell = false;
};

// Splits the template at blanks; false with a reason when it holds no word.
bool ParseRemoteStart(const std::string &text, RemoteStart *remote, std::string *error);

// word single-quoted for a POSIX shell: it reads back as exactly word.
std::string QuoteForShell(const std::string &word);

// A POSIX shell command line that exports env and runs argv (its standard input /dev/null, no
// descriptor of the line's own beside the standard ones), ending it when the line's own
// standard input ends: tarvorun holds that open, so the far side ends the rank when tarvorun
// or the session goes. The line exits with argv's status. With
// input_variable, the line first reads that variable's value from the first line of its
// input and exports it, so that a secret reaches the rank without being on a command line.
std::string ShellCommandLine(const std::vector<EnvEntry> &env, const std::vector<std::string> &argv,
                             const char *input_variable = nullptr);

// The local argument vector that starts argv with env on host: the template with "{host}"
// replaced (or the host appended), then the rank's command in the template's form
// (input_variable as for ShellCommandLine, for a shell template).
std::vector<std::string> RemoteArgv(const RemoteStart &remote, const std::string &host,
                                    const std::vector<EnvEntry> &env,
                                    const std::vector<std::string> &argv,
                                    const char *input_variable = nullptr);

}  // namespace tarvo::launcher
