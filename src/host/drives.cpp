#include "host/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "platform/last_error.h"

namespace tarvo::host {

namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char UpperDrive(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char LowerDrive(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsValidName(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) return false;
  }
  return true;
}

// Appends the names of a relative path, with "." dropped and ".." going up.
DWORD AppendNames(std::string_view rest, std::vector<std::string> *names) {
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names->empty()) return ERROR_BAD_PATHNAME;
      names->pop_back();
      continue;
    }
    if (!IsValidName(name)) return ERROR_INVALID_NAME;
    names->emplace_back(name);
  }
  return ERROR_SUCCESS;
}

// The parts of a path before its names are looked up on disk.
struct ParsedPath {
  std::string host;  // empty: the local host
  char drive = 'C';
  std::vector<std::string> names;
};

DWORD ParsePath(std::string_view path, ParsedPath *out);

// The current directory, parsed; falls back to the root of C: when it no longer parses.
ParsedPath CurrentParsed() {
  ParsedPath current;
  std::string text = CurrentDirectory();
  if (ParsePath(text, &current) != ERROR_SUCCESS) current = ParsedPath{};
  return current;
}

DWORD ParsePath(std::string_view path, ParsedPath *out) {
  *out = ParsedPath{};
  if (path.empty()) return ERROR_INVALID_NAME;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    path.remove_prefix(2);
    size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    out->host = std::string(path.substr(0, end));
    path.remove_prefix(end);
    if (path.empty()) return ERROR_BAD_NETPATH;
    path.remove_prefix(1);
    end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view share = path.substr(0, end);
    // Only the administrative shares of the drives exist.
    if (share.size() != 2 || !IsLetter(share[0]) || share[1] != '$') return ERROR_BAD_NETPATH;
    out->drive = UpperDrive(share[0]);
    return AppendNames(path.substr(end), &out->names);
  }
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    if (path.size() > 2 && !IsSeparator(path[2])) return ERROR_INVALID_NAME;
    out->drive = UpperDrive(path[0]);
    return AppendNames(path.substr(2), &out->names);
  }
  ParsedPath current = CurrentParsed();
  out->host = current.host;
  out->drive = current.drive;
  if (!IsSeparator(path[0])) out->names = current.names;
  return AppendNames(path, &out->names);
}

// The entry of dir whose name matches without regard to case; the exact name first.
bool FindEntry(const fs::path &dir, const std::string &name, std::string *found) {
  struct stat st;
  if (lstat((dir / name).c_str(), &st) == 0) {
    *found = name;
    return true;
  }
  std::string folded = platform::FoldCase(name);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename();
    if (platform::FoldCase(entry) == folded) {
      *found = entry;
      return true;
    }
  }
  return false;
}

// Whether a real path, links resolved, lies in the directory (itself included).
bool ResolvesInside(const fs::path &path, const fs::path &dir) {
  char resolved_path[PATH_MAX], resolved_dir[PATH_MAX];
  if (!realpath(path.c_str(), resolved_path) || !realpath(dir.c_str(), resolved_dir)) {
    return false;
  }
  size_t length = std::strlen(resolved_dir);
  return std::strncmp(resolved_path, resolved_dir, length) == 0 &&
         (resolved_path[length] == '\0' || resolved_path[length] == '/');
}

std::mutex g_current_mutex;
std::string g_current;  // empty until first asked for

}  // namespace

bool IsDriveName(std::string_view text) {
  return text.size() == 2 && IsLetter(text[0]) && text[1] == ':';
}

DWORD MapWindowsPath(std::string_view path, MappedPath *out, bool follow_last) {
  *out = MappedPath{};
  ParsedPath parsed;
  if (DWORD error = ParsePath(path, &parsed)) return error;
  std::string local = platform::LocalHostName();
  out->local = parsed.host.empty() || platform::FoldCase(parsed.host) == platform::FoldCase(local);
  if (DWORD error = platform::ResolveHost(out->local ? nullptr : parsed.host.c_str(), &out->host)) {
    return error == ERROR_INVALID_NAME ? ERROR_BAD_NETPATH : error;
  }
  out->drive = parsed.drive;
  out->drive_dir = out->host.dir / "drives" / std::string(1, LowerDrive(parsed.drive));

  std::string windows = out->local ? std::string(1, parsed.drive) + ":"
                                   : "\\\\" + out->host.name + "\\" + parsed.drive + "$";
  if (!platform::IsDirectory(out->drive_dir)) return ERROR_PATH_NOT_FOUND;

  // Look the names up one by one; once one is missing, the rest are new names.
  fs::path real = out->drive_dir;
  bool exists = true;
  for (size_t i = 0; i < parsed.names.size(); ++i) {
    const std::string &name = parsed.names[i];
    std::string found = name;
    if (exists) {
      if (!platform::IsDirectory(real)) return ERROR_PATH_NOT_FOUND;
      exists = FindEntry(real, name, &found);
    }
    real /= found;
    out->names.push_back(found);
    windows += "\\" + found;
    const bool last = i + 1 == parsed.names.size();
    if (exists && (!last || follow_last) && !ResolvesInside(real, out->drive_dir)) {
      return ERROR_ACCESS_DENIED;
    }
  }
  if (parsed.names.empty()) windows += "\\";
  if (windows.size() > kMaxWindowsPath) return ERROR_FILENAME_EXCED_RANGE;
  out->windows = std::move(windows);
  out->real = std::move(real);
  out->exists = exists;
  return ERROR_SUCCESS;
}

bool WindowsPathOfRealDirectory(const fs::path &dir, std::string *windows) {
  platform::HostDirectory host;
  if (platform::ResolveHost(nullptr, &host) != ERROR_SUCCESS) return false;
  std::error_code ec;
  fs::path drives = fs::weakly_canonical(host.dir / "drives", ec);
  if (ec) return false;
  fs::path real = fs::weakly_canonical(dir, ec);
  if (ec) return false;
  auto relative = real.lexically_relative(drives);
  if (relative.empty() || *relative.begin() == "..") return false;
  auto it = relative.begin();
  std::string letter = it->string();
  if (letter.size() != 1 || !IsLetter(letter[0])) return false;
  std::string text = std::string(1, UpperDrive(letter[0])) + ":";
  for (++it; it != relative.end(); ++it) {
    if (it->empty() || *it == ".") continue;
    text += "\\" + it->string();
  }
  if (text.size() == 2) text += "\\";
  *windows = std::move(text);
  return true;
}

std::string CurrentDirectory() {
  std::lock_guard lock(g_current_mutex);
  if (g_current.empty()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec || !WindowsPathOfRealDirectory(cwd, &g_current)) g_current = "C:\\";
  }
  return g_current;
}

DWORD MissingPathError(const MappedPath &path) {
  return platform::IsDirectory(path.real.parent_path()) ? ERROR_FILE_NOT_FOUND
                                                        : ERROR_PATH_NOT_FOUND;
}

}  // namespace tarvo::host

BOOL SetCurrentDirectory(const char *path) {
  namespace th = tarvo::host;
  namespace tp = tarvo::platform;
  th::MappedPath mapped;
  DWORD error = path ? th::MapWindowsPath(path, &mapped) : ERROR_INVALID_PARAMETER;
  if (!error && !mapped.exists) error = th::MissingPathError(mapped);
  if (!error && !tp::IsDirectory(mapped.real)) error = ERROR_DIRECTORY;
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  std::lock_guard lock(th::g_current_mutex);
  th::g_current = mapped.windows;
  return TRUE;
}

DWORD GetCurrentDirectory(DWORD size, char *buffer) {
  std::string current = tarvo::host::CurrentDirectory();
  if (!buffer || current.size() + 1 > size) return static_cast<DWORD>(current.size() + 1);
  std::memcpy(buffer, current.c_str(), current.size() + 1);
  return static_cast<DWORD>(current.size());
}
