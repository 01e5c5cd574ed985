/*
 * Gives rank 0 an empty file to write its port into and turns whatever the file holds at the
 * moment into a reading. Create has to succeed before Read, since it sets the path that Read
 * opens. Read starts at offset 0 on every call and ParsePortRecord keeps no state, so a caller can
 * repeat it until the reading is no longer incomplete.
 */
#include "launcher/port_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvo::launcher {

namespace {

constexpr size_t kMaxPortDigits = 5;
constexpr int kMaxPort = 65535;

}  // namespace

PortReading ParsePortRecord(std::string_view bytes) {
  PortReading reading;
  const size_t digits = std::min(bytes.find_first_not_of("0123456789"), bytes.size());
  auto invalid = [&](const char *problem) {
    reading.state = PortReading::kInvalid;
    reading.problem = problem;
    return reading;
  };
  if (digits > kMaxPortDigits) return invalid("the port has too many digits");
  const std::string_view rest = bytes.substr(digits);
  // Digits alone, or no bytes at all, may still grow: 401 can become 40112.
  if (rest.empty()) return reading;
  if (digits == 0) return invalid("the port file does not begin with a number");
  if (rest[0] != '\n') return invalid("the port is not followed by a line feed");
  if (rest.size() == 1) return reading;
  if (rest[1] != '\0') return invalid("the line feed is not followed by a NUL byte");
  // At most five digits get here, so atoi cannot overflow; 99999 is left to the range check.
  const int port = std::atoi(std::string(bytes.substr(0, digits)).c_str());
  if (port < 1 || port > kMaxPort) return invalid("the port is outside 1 to 65535");
  reading.state = PortReading::kComplete;
  reading.port = port;
  return reading;
}

PortFile::~PortFile() {
  // The file goes first, as rmdir removes only an empty directory. If Create failed at the file,
  // path_ is empty and just the directory is removed.
  if (!path_.empty()) unlink(path_.c_str());
  if (!directory_.empty()) rmdir(directory_.c_str());
}

bool PortFile::Create(std::string *error) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvorun.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot make a directory " + pattern + ": " + std::strerror(errno);
    return false;
  }
  directory_ = pattern;
  const std::string path = directory_ + "/port";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  path_ = path;
  return true;
}

PortReading PortFile::Read() const {
  // Room for the longest valid record, 7 bytes: five digits, the line feed and the NUL.
  char bytes[16];
  ssize_t length = -1;
  int failure = 0;
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    length = pread(fd, bytes, sizeof bytes, 0);
    // Saved before close, which may change errno.
    failure = errno;
    close(fd);
  } else {
    failure = errno;
  }
  if (length < 0) {
    PortReading reading;
    reading.state = PortReading::kInvalid;
    reading.problem = "the port file cannot be read: " + std::string(std::strerror(failure));
    return reading;
  }
  return ParsePortRecord(std::string_view(bytes, static_cast<size_t>(length)));
}

}  // namespace tarvo::launcher
