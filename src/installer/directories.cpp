#include "installer/directories.h"

#include <cstring>
#include <vector>

#include "host/drives.h"
#include "host/files.h"
#include "platform/host_state.h"
#include "platform/last_error.h"

namespace {

namespace tp = tarvo::platform;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The names of an absolute path after "X:\".
std::vector<std::string_view> Names(std::string_view path) {
  std::vector<std::string_view> names;
  path.remove_prefix(std::min<size_t>(path.size(), 3));
  while (!path.empty()) {
    size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    names.push_back(path.substr(0, end));
    path.remove_prefix(end < path.size() ? end + 1 : end);
  }
  return names;
}

// The path with its separators as backslashes, without a trailing one, in lower case.
std::string Comparable(std::string_view path) {
  std::string text = tp::FoldCase(path);
  for (char &c : text) {
    if (c == '/') c = '\\';
  }
  while (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

bool IsSameOrInside(const std::string &inner, const std::string &outer) {
  return inner == outer ||
         (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '\\');
}

}  // namespace

bool CreateDirectoryPath(const char *path, std::string *created) {
  if (created) created->clear();
  auto make = [&](const std::string &directory) {
    // Opening it as an existing directory comes first: only a missing one is made.
    DWORD attributes = GetFileAttributes(directory.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return true;
    }
    if (CreateDirectory(directory.c_str(), nullptr)) {
      if (created && created->empty()) *created = directory;
      return true;
    }
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  };
  std::string text = path;
  // The root ("X:\" or "\\host\X$\") is the first prefix that is looked at.
  size_t start = 0;
  if (text.starts_with("\\\\")) {
    size_t share = text.find('\\', 2);
    start = share == std::string::npos ? text.size() : text.find('\\', share + 1);
    if (start == std::string::npos) start = text.size();
  }
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\\' && !make(text.substr(0, i + 1))) return false;
  }
  return make(text);
}

std::vector<DirectoryEntry> ListDirectory(const std::string &directory) {
  std::vector<DirectoryEntry> entries;
  WIN32_FIND_DATA entry;
  std::string pattern = directory.empty() ? "*" : Below(directory, "*");
  HANDLE find = FindFirstFile(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    if (!std::strcmp(entry.cFileName, ".") || !std::strcmp(entry.cFileName, "..")) continue;
    bool is_link = entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    entries.push_back(
        {entry.cFileName, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link});
  } while (FindNextFile(find, &entry));
  FindClose(find);
  return entries;
}

void DeleteDirectoryTree(const char *path) {
  char remembered[MAX_PATH];
  if (GetCurrentDirectory(sizeof remembered, remembered) >= sizeof remembered) return;
  if (!SetCurrentDirectory(path)) return;
  // A link goes as the link itself, wherever it points.
  for (const DirectoryEntry &entry : ListDirectory("")) {
    if (entry.is_directory) {
      DeleteDirectoryTree(entry.name.c_str());
    } else {
      DeleteFile(entry.name.c_str());
    }
  }
  // A relative path names the same directory again once the remembered one is current.
  SetCurrentDirectory(remembered);
  RemoveDirectory(path);
}

void RemoveEmptyParentDirectories(const char *path, std::string_view outermost) {
  RemoveDirectory(path);
  if (!PathIsWithin(path, outermost)) return;
  std::string current = path;
  for (;;) {
    size_t cut = current.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0) return;
    current.resize(cut);
    // A drive root ("X:") is never removed, nor anything the install did not make.
    if (current.size() <= 2 || !PathIsWithin(current, outermost)) return;
    RemoveDirectory(current.c_str());
  }
}

const char *InstallPathRefusal(std::string_view path, std::string_view system_directory) {
  if (path.empty()) return "it is empty";
  if (path.size() > tarvo::host::kMaxWindowsPath) return "it is longer than 259 characters";
  // Written as the install writes it: backslashes only.
  if (path.size() < 3 || !tarvo::host::IsDriveName(path.substr(0, 2)) || path[2] != '\\') {
    return "it is not a full path on a drive";
  }
  if (path.find('/') != std::string_view::npos) return "it is written with '/'";
  std::vector<std::string_view> names = Names(path);
  if (names.empty() || (names.size() == 1 && names[0].empty())) return "it is the root of a drive";
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    // Only a trailing separator may leave an empty name.
    if (name.empty() && i + 1 != names.size()) return "it has an empty name";
    if (name == "." || name == "..") return "it has a '.' or '..' name";
    for (unsigned char c : name) {
      if (c < 0x20 || std::strchr("<>:\"|?*", c)) return "it has a character no name may hold";
    }
  }
  if (!system_directory.empty() && IsSameOrInside(Comparable(system_directory), Comparable(path))) {
    return "it is the system directory or holds it";
  }
  return nullptr;
}

bool PathIsWithin(std::string_view inner, std::string_view outer) {
  return !outer.empty() && IsSameOrInside(Comparable(inner), Comparable(outer));
}

bool SamePath(std::string_view a, std::string_view b) { return Comparable(a) == Comparable(b); }

std::string Below(const std::string &directory, const std::string &name) {
  return directory.ends_with('\\') ? directory + name : directory + "\\" + name;
}

PathObstacle FirstObstacle(std::string_view path) {
  std::string prefix(path.substr(0, 2));
  for (std::string_view name : Names(path)) {
    if (name.empty()) continue;
    prefix += '\\';
    prefix += name;
    DWORD attributes = GetFileAttributes(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) break;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {prefix, true};
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {prefix, false};
  }
  return {};
}
