/*
 * Maps Windows host, key and log names to paths below one state root and does the file work there,
 * reporting failures as Windows codes. ResolveHost joins HostStateRoot and the folded host name
 * into the directory that callers build on; MapName and EscapeField make names and texts fit for
 * file names and tab-separated lines. Root and local host name are worked out from the environment
 * on each call and not cached. The one shared variable is the counter for temporary file names.
 */
#include "platform/host_state.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/last_error.h"

namespace tarvo::platform {

namespace {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset, so the callers go on to their next choice.
const char *NonEmptyEnv(const char *name) {
  const char *value = std::getenv(name);
  return value && *value ? value : nullptr;
}

fs::path HomeDirectory() {
  if (const char *home = NonEmptyEnv("HOME")) return home;
  passwd entry;
  passwd *found = nullptr;
  // Holds the strings that entry points to; pw_dir is copied into the returned path before the
  // buffer goes.
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
    return found->pw_dir;
  }
  return "/";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes all of data, going on after short writes.
bool WriteAll(int fd, std::string_view data) {
  // A signal that interrupts the write only repeats it. On false errno still holds the reason,
  // which the callers read at once.
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Together with the process id it keeps the temporary names of concurrent writers apart. Only
// distinct values matter, so relaxed order is enough.
std::atomic<unsigned> g_temp_counter{0};

}  // namespace

fs::path HostStateRoot() {
  fs::path root;
  if (const char *env = NonEmptyEnv("TARVO_ROOT")) {
    root = env;
  } else if (const char *xdg = NonEmptyEnv("XDG_STATE_HOME"); xdg && *xdg == '/') {
    // A relative XDG_STATE_HOME is to be ignored.
    root = fs::path(xdg) / "tarvo";
  } else {
    root = HomeDirectory() / ".local" / "state" / "tarvo";
  }
  // A relative TARVO_ROOT is completed with the current directory of this moment, so a later
  // change of directory moves the root.
  std::error_code ec;
  fs::path absolute = fs::absolute(root, ec);
  return ec ? root : absolute;
}

std::string LocalHostName() {
  if (const char *env = NonEmptyEnv("TARVO_HOST")) return env;
  // The last byte is kept out of gethostname's reach and stays zero, so a cut name is still
  // terminated.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

bool IsValidHostName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not negative and taken for
  // control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Works on ASCII alone and independently of the locale, so a name leads to the same directory in
// every process.
std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char &c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

DWORD ResolveHost(const char *machine, HostDirectory *out) {
  std::string_view name = machine ? machine : "";
  // name may become a view of this string, so it has to live until the end of the function.
  std::string local = LocalHostName();
  if (name.empty()) {
    name = local;
  } else if (name.starts_with("\\\\")) {
    name.remove_prefix(2);
  }
  // The name goes into the path without MapName, so this check is what keeps separators and ".."
  // out. It comes after the prefix is removed, since a backslash is itself refused: "\\SRV1" is
  // checked as "SRV1" and leads to hosts/srv1.
  if (!IsValidHostName(name)) return ERROR_INVALID_NAME;
  std::string folded = FoldCase(name);
  fs::path dir = HostStateRoot() / "hosts" / folded;
  if (folded == FoldCase(local)) {
    // The local machine always exists.
    if (DWORD error = CreateDirectories(dir)) return error;
  } else if (!IsDirectory(dir)) {
    return ERROR_BAD_NETPATH;
  }
  out->name = std::string(name);
  out->dir = std::move(dir);
  return ERROR_SUCCESS;
}

// '%' is itself written as %25, so a mapped name can be reversed without ambiguity: "A.b%" becomes
// "a%2Eb%25".
std::string MapName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string entry;
  entry.reserve(name.size());
  for (char c : FoldCase(name)) {
    // Through unsigned char, since a negative char would give a negative index into kHex below.
    auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' || u == ' ') {
      entry += c;
    } else {
      entry += '%';
      entry += kHex[u >> 4];
      entry += kHex[u & 15];
    }
  }
  return entry;
}

std::string UnmapName(std::string_view entry) {
  std::string name;
  for (size_t i = 0; i < entry.size(); ++i) {
    int high = -1, low = -1;
    // Both digits must exist: "%2E" gives 2 << 4 | 14 = 46, a '.', while the '%' in "100%" is
    // copied as it is.
    if (entry[i] == '%' && i + 2 < entry.size()) {
      high = HexDigit(entry[i + 1]);
      low = HexDigit(entry[i + 2]);
    }
    if (high >= 0 && low >= 0) {
      name += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      name += entry[i];
    }
  }
  return name;
}

DWORD SplitWindowsPath(std::string_view path, std::vector<std::string> *names) {
  names->clear();
  if (path.empty()) return ERROR_SUCCESS;
  for (;;) {
    size_t end = path.find('\\');
    std::string_view name = path.substr(0, end);
    // Also catches a trailing backslash: after "A\" the rest is empty and the next round refuses
    // it. names then still holds "A", so it is meaningful only on success.
    if (name.empty() || name == "." || name == "..") return ERROR_BAD_PATHNAME;
    names->emplace_back(name);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    path.remove_prefix(end + 1);
  }
}

std::string EscapeField(std::string_view text) {
  std::string field;
  field.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Escaping the backslash too keeps a real tab apart from the two characters \t in the text,
      // which become \\t.
      case '\\':
        field += "\\\\";
        break;
      case '\t':
        field += "\\t";
        break;
      case '\n':
        field += "\\n";
        break;
      case '\r':
        field += "\\r";
        break;
      default:
        field += c;
    }
  }
  return field;
}

bool UnescapeField(std::string_view field, std::string *text) {
  text->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      *text += field[i];
      continue;
    }
    // A backslash at the very end has nothing to escape. On false, text holds the part decoded so
    // far.
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\':
        *text += '\\';
        break;
      case 't':
        *text += '\t';
        break;
      case 'n':
        *text += '\n';
        break;
      case 'r':
        *text += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

bool IsDirectory(const fs::path &dir) {
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD CreateDirectories(const fs::path &dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) return ERROR_SUCCESS;
  // create_directories reports an existing non-directory without an errno of its own.
  if (ec == std::errc::file_exists || ec == std::errc::not_a_directory) {
    return ERROR_PATH_NOT_FOUND;
  }
  return WindowsErrorFromErrno(ec.value());
}

DWORD WriteFileAtomically(const fs::path &file, std::string_view content) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%u", static_cast<long>(getpid()),
                g_temp_counter.fetch_add(1, std::memory_order_relaxed));
  // In the target's own directory, because rename cannot cross file systems; that directory must
  // already exist.
  fs::path temp = file.parent_path() / suffix;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return WindowsErrorFromErrno(errno);
  bool written = WriteAll(fd, content);
  // Saved before close, which may overwrite errno.
  int error = written ? 0 : errno;
  // close can report a write error that came late; the file then must not replace the old one. An
  // earlier error is kept in preference.
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temp.c_str(), file.c_str()) == 0) return ERROR_SUCCESS;
  // Here rename has failed; its errno is taken before unlink can change it.
  if (written) error = errno;
  unlink(temp.c_str());
  return WindowsErrorFromErrno(error);
}

DWORD AppendToFile(const fs::path &file, std::string_view data) {
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return WindowsErrorFromErrno(errno);
  int error = 0;
  // The lock covers all rounds of WriteAll, so even data written in several pieces stays together.
  // Each call opens the file anew, so the lock also holds off other threads of this process; close
  // releases it.
  if (flock(fd, LOCK_EX) != 0 || !WriteAll(fd, data)) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  return WindowsErrorFromErrno(error);
}

DWORD ReadWholeFile(const fs::path &file, std::string *content) {
  content->clear();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return WindowsErrorFromErrno(errno);
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and gives success. After a read error, content keeps what had
    // arrived before it.
    if (n <= 0) {
      int error = n < 0 ? errno : 0;
      close(fd);
      return WindowsErrorFromErrno(error);
    }
    content->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace tarvo::platform
