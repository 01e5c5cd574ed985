#include "launcher/remote_start.h"

#include <string_view>

namespace tarvo::launcher {

namespace {

constexpr std::string_view kHostPlaceholder = "{host}";

// Commands whose far side runs its arguments, joined by blanks, through the login shell.
constexpr std::string_view kShellCommands[] = {"ssh", "rsh"};

bool IsShellCommand(const std::string &word) {
  const size_t slash = word.rfind('/');
  const std::string_view base = slash == std::string::npos
                                    ? std::string_view(word)
                                    : std::string_view(word).substr(slash + 1);
  for (const std::string_view shell : kShellCommands) {
    if (base == shell) return true;
  }
  return false;
}

// Replaces every placeholder in word; returns whether there was one.
bool SubstituteHost(std::string *word, const std::string &host) {
  bool found = false;
  // The search resumes behind the inserted host, so a host that itself contained the placeholder
  // could not make this loop endless.
  for (size_t at = word->find(kHostPlaceholder); at != std::string::npos;
       at = word->find(kHostPlaceholder, at + host.size())) {
    word->replace(at, kHostPlaceholder.size(), host);
    found = true;
  }
  return found;
}

}  // namespace

bool ParseRemoteStart(const std::string &text, RemoteStart *remote, std::string *error) {
  *remote = RemoteStart{};
  size_t at = 0;
  while (true) {
    // After a word that ends the text, at is npos, so this search finds nothing and the loop
    // stops.
    at = text.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    const size_t end = text.find_first_of(" \t", at);
    remote->words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    at = end;
  }
  if (remote->words.empty()) {
    *error = "--remote-start needs a command";
    return false;
  }
  remote->shell = IsShellCommand(remote->words[0]);
  return true;
}

// The shell expands nothing inside single quotes, so only the quote itself needs care: it's
// becomes 'it'\''s', and an empty word survives as ''.
std::string QuoteForShell(const std::string &word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";  // close, an escaped quote, reopen
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string ShellCommandLine(const std::vector<EnvEntry> &env, const std::vector<std::string> &argv,
                             const char *input_variable) {
  std::string line;
  if (input_variable != nullptr) {
    const std::string name(input_variable);
    line = "IFS= read -r " + name + " && export " + name + " && ";
  }
  if (!env.empty()) {
    line += "export";
    for (const auto &[name, value] : env) line += " " + name + "=" + QuoteForShell(value);
    line += " && ";
  }
  // An asynchronous list's standard input would be /dev/null: the watcher reads the line's
  // own through descriptor 3, which the program does not get.
  line += "exec 3<&0 && {";
  for (const std::string &word : argv) line += " " + QuoteForShell(word);
  line += " </dev/null 3<&-";
  line +=
      " & rank=$!;"
      " { while read -r _; do :; done; kill -KILL $rank; } <&3 3<&- 2>/dev/null & watch=$!;"
      " exec 3<&-; wait $rank; status=$?; kill $watch 2>/dev/null; exit $status; }";
  return line;
}

std::vector<std::string> RemoteArgv(const RemoteStart &remote, const std::string &host,
                                    const std::vector<EnvEntry> &env,
                                    const std::vector<std::string> &argv,
                                    const char *input_variable) {
  std::vector<std::string> command = remote.words;
  bool placed = false;
  // Every word is visited, even after a match, as several may hold the placeholder; without one
  // the host goes last.
  for (std::string &word : command) placed |= SubstituteHost(&word, host);
  if (!placed) command.push_back(host);
  if (remote.shell) {
    command.push_back(ShellCommandLine(env, argv, input_variable));
  } else {
    command.insert(command.end(), argv.begin(), argv.end());
  }
  return command;
}

}  // namespace tarvo::launcher
