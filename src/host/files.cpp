#include "host/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/drives.h"
#include "platform/file.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace tarvo::host {

namespace {

namespace fs = std::filesystem;

constexpr const char *kSessionManagerKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char *kPendingRenames = "PendingFileRenameOperations";

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Maps a path for a call; on failure the last error is set.
bool Map(const char *path, MappedPath *mapped, bool follow_last = true) {
  DWORD error = path ? MapWindowsPath(path, mapped, follow_last) : ERROR_INVALID_PARAMETER;
  if (error) SetLastError(error);
  return error == ERROR_SUCCESS;
}

bool Exists(const MappedPath &path) {
  if (path.exists) return true;
  SetLastError(MissingPathError(path));
  return false;
}

// Whether another process holds a lock on the file: it is in use.
bool InUse(const fs::path &file) {
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return busy;
}

bool IsLink(const fs::path &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

DWORD Attributes(const fs::path &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    bool dir = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    return FILE_ATTRIBUTE_REPARSE_POINT | (dir ? FILE_ATTRIBUTE_DIRECTORY : 0);
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

// Copies a regular file through a temporary file and a rename, keeping its mode (programs
// stay runnable).
DWORD CopyRegularFile(const fs::path &from, const fs::path &to) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return platform::WindowsErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  std::string content;
  if (DWORD error = platform::ReadWholeFile(from, &content)) return error;
  if (DWORD error = platform::WriteFileAtomically(to, content)) return error;
  chmod(to.c_str(), st.st_mode & 07777);
  return ERROR_SUCCESS;
}

// "\??\" + the path, as the pending-rename list writes it.
std::string NativeName(const MappedPath &path) { return "\\??\\" + path.windows; }

DWORD AddPendingRename(const MappedPath &source, const MappedPath *target) {
  // One writer at a time: the list is read, extended and written back.
  fs::path lock_file = source.host.dir / "pending-renames.lock";
  int fd = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return platform::WindowsErrorFromErrno(errno);
  flock(fd, LOCK_EX);
  platform::HKEY hive = nullptr, key = nullptr;
  DWORD error = platform::RegConnectRegistry(source.local ? nullptr : source.host.name.c_str(),
                                             platform::HKEY_LOCAL_MACHINE, &hive);
  if (!error) {
    error = platform::RegCreateKeyEx(hive, kSessionManagerKey, 0, nullptr,
                                     platform::REG_OPTION_NON_VOLATILE, platform::KEY_ALL_ACCESS,
                                     nullptr, &key, nullptr);
  }
  if (!error) {
    std::string list;
    DWORD size = 0;
    if (platform::RegQueryValueEx(key, kPendingRenames, nullptr, nullptr, nullptr, &size) ==
            ERROR_SUCCESS &&
        size > 0) {
      list.resize(size);
      platform::RegQueryValueEx(key, kPendingRenames, nullptr, nullptr,
                                reinterpret_cast<BYTE *>(list.data()), &size);
      list.resize(size);
      // Drop the list's closing NUL; it is written again below.
      if (list.back() == '\0') list.pop_back();
    }
    list += NativeName(source);
    list += '\0';
    if (target) list += NativeName(*target);
    list += '\0';
    list += '\0';
    error = platform::RegSetValueEx(key, kPendingRenames, 0, platform::REG_MULTI_SZ,
                                    reinterpret_cast<const BYTE *>(list.data()),
                                    static_cast<DWORD>(list.size()));
  }
  if (key) platform::RegCloseKey(key);
  if (hive) platform::RegCloseKey(hive);
  close(fd);
  return error;
}

struct Search {
  std::vector<WIN32_FIND_DATA> entries;
  size_t next = 0;
};

// The handle's record; a copy shares the search, which only its owning thread moves on.
struct FindState {
  std::shared_ptr<Search> search;
};

platform::HandleTable<FindState> g_finds;

// Case-insensitive match of '*' and '?' wildcards.
bool Matches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

WIN32_FIND_DATA FindEntry(const fs::path &path, const std::string &name) {
  WIN32_FIND_DATA data{};
  data.dwFileAttributes = Attributes(path);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    data.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    data.nFileSizeLow = static_cast<DWORD>(st.st_size);
  }
  std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
  return data;
}

}  // namespace

DWORD ReadPendingFileRenames(const char *host,
                             std::vector<std::pair<std::string, std::string>> *pairs) {
  pairs->clear();
  platform::HKEY hive = nullptr, key = nullptr;
  DWORD error = platform::RegConnectRegistry(host, platform::HKEY_LOCAL_MACHINE, &hive);
  if (!error) error = platform::RegOpenKeyEx(hive, kSessionManagerKey, 0, platform::KEY_READ, &key);
  std::string list(65536, '\0');
  DWORD size = static_cast<DWORD>(list.size());
  if (!error) {
    error = platform::RegQueryValueEx(key, kPendingRenames, nullptr, nullptr,
                                      reinterpret_cast<BYTE *>(list.data()), &size);
  }
  if (key) platform::RegCloseKey(key);
  if (hive) platform::RegCloseKey(hive);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error) return error;
  list.resize(size);
  std::vector<std::string> strings;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\0', start);
    if (end == std::string::npos) end = list.size();
    strings.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  // The list closes with an empty string; strings come in pairs before it.
  for (size_t i = 0; i + 1 < strings.size(); i += 2)
    pairs->emplace_back(strings[i], strings[i + 1]);
  return ERROR_SUCCESS;
}

}  // namespace tarvo::host

namespace th = tarvo::host;
namespace tp = tarvo::platform;

BOOL CreateDirectory(const char *path, void *) {
  th::MappedPath mapped;
  if (!th::Map(path, &mapped, false)) return FALSE;
  if (mapped.names.empty() || mapped.exists) return th::Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(mapped.real.c_str(), 0755) == 0) return TRUE;
  if (errno == ENOENT || errno == ENOTDIR) return th::Fail(ERROR_PATH_NOT_FOUND);
  return tp::FailWithErrno(FALSE);
}

BOOL RemoveDirectory(const char *path) {
  th::MappedPath mapped;
  if (!th::Map(path, &mapped, false) || !th::Exists(mapped)) return FALSE;
  if (mapped.names.empty()) return th::Fail(ERROR_ACCESS_DENIED);
  if (th::IsLink(mapped.real)) {
    return unlink(mapped.real.c_str()) == 0 ? TRUE : tp::FailWithErrno(FALSE);
  }
  if (!tp::IsDirectory(mapped.real)) return th::Fail(ERROR_DIRECTORY);
  if (rmdir(mapped.real.c_str()) == 0) return TRUE;
  return tp::FailWithErrno(FALSE);
}

BOOL DeleteFile(const char *path) {
  th::MappedPath mapped;
  if (!th::Map(path, &mapped, false) || !th::Exists(mapped)) return FALSE;
  if (!th::IsLink(mapped.real)) {
    if (tp::IsDirectory(mapped.real)) return th::Fail(ERROR_ACCESS_DENIED);
    if (th::InUse(mapped.real)) return th::Fail(ERROR_SHARING_VIOLATION);
  }
  return unlink(mapped.real.c_str()) == 0 ? TRUE : tp::FailWithErrno(FALSE);
}

BOOL MoveFileEx(const char *existing, const char *target, DWORD flags) {
  th::MappedPath from;
  if (!th::Map(existing, &from, false) || !th::Exists(from)) return FALSE;
  if (from.names.empty()) return th::Fail(ERROR_ACCESS_DENIED);
  th::MappedPath to;
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    if (target && !th::Map(target, &to, false)) return FALSE;
    DWORD error = th::AddPendingRename(from, target ? &to : nullptr);
    return error ? th::Fail(error) : TRUE;
  }
  if (!target) return th::Fail(ERROR_INVALID_PARAMETER);
  if (!th::Map(target, &to, false)) return FALSE;
  if (to.names.empty()) return th::Fail(ERROR_ACCESS_DENIED);
  if (to.exists && !(flags & MOVEFILE_REPLACE_EXISTING)) return th::Fail(ERROR_ALREADY_EXISTS);
  if (to.exists && tp::IsDirectory(to.real)) return th::Fail(ERROR_ACCESS_DENIED);
  if (!tp::IsDirectory(to.real.parent_path())) return th::Fail(ERROR_PATH_NOT_FOUND);
  // Drives are volumes of their own: a move between them is a copy, allowed or not.
  bool same_volume = from.host.dir == to.host.dir && from.drive == to.drive;
  if (!same_volume && !(flags & MOVEFILE_COPY_ALLOWED)) return th::Fail(ERROR_NOT_SAME_DEVICE);
  if (rename(from.real.c_str(), to.real.c_str()) == 0) return TRUE;
  if (errno != EXDEV) return tp::FailWithErrno(FALSE);
  if (DWORD error = th::CopyRegularFile(from.real, to.real)) return th::Fail(error);
  unlink(from.real.c_str());
  return TRUE;
}

BOOL CopyFile(const char *existing, const char *target, BOOL fail_if_exists) {
  th::MappedPath from, to;
  if (!th::Map(existing, &from) || !th::Exists(from)) return FALSE;
  if (!th::Map(target, &to)) return FALSE;
  if (to.names.empty()) return th::Fail(ERROR_ACCESS_DENIED);
  if (to.exists && fail_if_exists) return th::Fail(ERROR_FILE_EXISTS);
  if (!tp::IsDirectory(to.real.parent_path())) return th::Fail(ERROR_PATH_NOT_FOUND);
  DWORD error = th::CopyRegularFile(from.real, to.real);
  return error ? th::Fail(error) : TRUE;
}

DWORD GetFileAttributes(const char *path) {
  th::MappedPath mapped;
  if (!th::Map(path, &mapped, false) || !th::Exists(mapped)) return INVALID_FILE_ATTRIBUTES;
  return th::Attributes(mapped.real);
}

HANDLE FindFirstFile(const char *pattern, WIN32_FIND_DATA *data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The wildcards stand in the last name only; the directory before it is mapped.
  std::string_view text = pattern;
  size_t cut = text.find_last_of("\\/");
  std::string name(cut == std::string_view::npos ? text : text.substr(cut + 1));
  std::string dir(cut == std::string_view::npos ? "." : text.substr(0, cut + 1));
  if (cut != std::string_view::npos && cut == 2 && text[1] == ':')
    dir = std::string(text.substr(0, 3));
  th::MappedPath mapped;
  if (!th::Map(dir.c_str(), &mapped) || !th::Exists(mapped)) return INVALID_HANDLE_VALUE;
  if (!tp::IsDirectory(mapped.real)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<th::Search>();
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(mapped.real, ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(it->path().filename());
  }
  std::sort(names.begin(), names.end());
  if (!mapped.names.empty()) names.insert(names.begin(), {".", ".."});
  for (const std::string &entry : names) {
    if (!th::Matches(name, entry)) continue;
    search->entries.push_back(th::FindEntry(mapped.real / entry, entry));
  }
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = search->entries[0];
  search->next = 1;
  // A find handle is no kernel object: it is only ever looked up in g_finds.
  return reinterpret_cast<HANDLE>(th::g_finds.Add({std::move(search)}));
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA *data) {
  auto state = th::g_finds.Lookup(find);
  if (!state || !data) return th::Fail(ERROR_INVALID_HANDLE);
  th::Search &search = *state->search;
  if (search.next >= search.entries.size()) return th::Fail(ERROR_NO_MORE_FILES);
  *data = search.entries[search.next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  return th::g_finds.Remove(find) ? TRUE : th::Fail(ERROR_INVALID_HANDLE);
}
