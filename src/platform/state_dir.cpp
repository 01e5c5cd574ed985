/*
 * Builds the path of the host's state directory from the environment and, as a separate step,
 * creates directory trees. Env turns an unset variable into an empty string, so unset and empty
 * settings alike fall through to the next choice.
 */
#include "platform/state_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace tarvo::platform {
namespace {

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

std::string StateRoot() {
  if (std::string root = Env("TARVO_ROOT"); !root.empty()) return root;
  if (std::string xdg = Env("XDG_STATE_HOME"); !xdg.empty()) return xdg + "/tarvo";
  if (std::string home = Env("HOME"); !home.empty()) return home + "/.local/state/tarvo";
  return "";
}

bool IsPlainHostName(const std::string &host) {
  if (host.empty() || host == "." || host == "..") return false;
  for (char c : host) {
    // The name becomes a single path component, so separators are refused. The unsigned cast keeps
    // bytes from 0x80 up from comparing as negative and being taken for control characters.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string LocalHost() {
  if (std::string host = Env("TARVO_HOST"); !host.empty()) return host;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace

std::string HostStateDirectory() {
  std::string root = StateRoot();
  std::string host = LocalHost();
  if (root.empty() || !IsPlainHostName(host)) return "";
  for (char &c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return root + "/hosts/" + host;
}

bool MakeDirectories(const std::string &path) {
  // Starting at 1 skips the leading slash: "/a/b" creates "/a", then "/a/b" when find returns
  // npos.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

}  // namespace tarvo::platform
