/*
 * Tries candidate files in order and takes the first that is a regular file this user may execute;
 * a name with a slash is its own sole candidate. Only then is the reason for a refusal reported,
 * while a search drops it and goes on to the next directory.
 */
#include "launcher/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvo::launcher {

namespace {

// Empty when path is an executable file, else the reason it is not.
std::string WhyNotExecutable(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (access(path.c_str(), X_OK) != 0) return std::strerror(errno);
  return {};
}

}  // namespace

bool FindProgram(const std::string &name, const char *search_path, std::string *path,
                 std::string *error) {
  if (name.find('/') != std::string::npos) {
    const std::string reason = WhyNotExecutable(name);
    if (reason.empty()) {
      *path = name;
      return true;
    }
    *error = "cannot run " + name + ": " + reason;
    return false;
  }
  const std::string directories = search_path != nullptr ? search_path : "";
  size_t start = 0;
  // The bound includes the size so that an empty last entry counts: for "/bin:" start reaches 5
  // and ./name is tried. A null or empty search_path likewise gets one pass.
  while (start <= directories.size()) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(start, end - start);
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (WhyNotExecutable(candidate).empty()) {
      *path = candidate;
      return true;
    }
    start = end + 1;
  }
  *error = name + " not found in PATH";
  return false;
}

}  // namespace tarvo::launcher
