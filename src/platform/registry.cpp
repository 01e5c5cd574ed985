/*
 * Implements the registry calls on a directory tree: a key is a directory, a subkey a directory
 * inside it, and a value a file holding type, name and raw bytes. Calls that read or change a key
 * turn its handle into a RegistryKey through UsableKey, then work on the file system by path. A
 * handle holds no lock and no open directory, so another process may delete the key between two
 * steps of a call.
 */
#include "platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/handle_table.h"
#include "platform/host_state.h"
#include "platform/last_error.h"

namespace tarvo::platform {

namespace fs = std::filesystem;

// What a handle stands for: a path and the rights asked for at opening. The directory may stop
// existing while the handle is open.
struct RegistryKey {
  std::string host;
  fs::path dir;
  REGSAM access = 0;
  bool hive_root = false;  // a hive always exists: its directory is made on demand
};

namespace {

struct Hive {
  uintptr_t handle;
  const char *name;
  bool remote;  // reachable through RegConnectRegistry
};

constexpr Hive kHives[] = {
    {0x80000000, "HKEY_CLASSES_ROOT", false},
    {0x80000001, "HKEY_CURRENT_USER", false},
    {0x80000002, "HKEY_LOCAL_MACHINE", true},
    {0x80000003, "HKEY_USERS", true},
};

constexpr std::string_view kValueSuffix = ".value";
constexpr const char *kNameFile = ".name";

HandleTable<RegistryKey> g_keys;

const Hive *PredefinedHive(HKEY key) {
  for (const Hive &hive : kHives) {
    if (reinterpret_cast<uintptr_t>(key) == hive.handle) return &hive;
  }
  return nullptr;
}

RegistryKey HiveKey(const HostDirectory &host, const Hive &hive) {
  return {host.name, host.dir / "registry" / MapName(hive.name), KEY_ALL_ACCESS, true};
}

// The key behind a handle: a predefined hive of the local host, or an open key.
DWORD ResolveKey(HKEY handle, RegistryKey *key) {
  if (const Hive *hive = PredefinedHive(handle)) {
    HostDirectory host;
    if (DWORD error = ResolveHost(nullptr, &host)) return error;
    *key = HiveKey(host, *hive);
    return ERROR_SUCCESS;
  }
  auto found = g_keys.Lookup(handle);
  if (!found) return ERROR_INVALID_HANDLE;
  *key = std::move(*found);
  return ERROR_SUCCESS;
}

// Resolves a handle, checks that it holds the rights asked for and that its key still exists.
DWORD UsableKey(HKEY handle, REGSAM rights, RegistryKey *key) {
  if (DWORD error = ResolveKey(handle, key)) return error;
  // All bits asked for must be held; rights of 0, as RegOpenKeyEx and RegDeleteKey pass, ask for
  // none.
  if ((key->access & rights) != rights) return ERROR_ACCESS_DENIED;
  // A hive's directory may not have been made yet, so its absence is no deletion.
  if (key->hive_root) return CreateDirectories(key->dir);
  return IsDirectory(key->dir) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The directory of a sub-key path below a key.
DWORD SubKeyDir(const RegistryKey &key, const char *sub_key, fs::path *dir,
                std::vector<std::string> *names) {
  // A null or empty path gives no names and leaves *dir at the key itself.
  if (DWORD error = SplitWindowsPath(sub_key ? sub_key : "", names)) return error;
  *dir = key.dir;
  for (const std::string &name : *names) *dir /= MapName(name);
  return ERROR_SUCCESS;
}

fs::path ValueFile(const RegistryKey &key, const char *value_name) {
  return key.dir / (MapName(value_name ? value_name : "") + std::string(kValueSuffix));
}

// A value as stored: "<type>\t<escaped name>\n" and the raw bytes.
struct StoredValue {
  DWORD type = REG_NONE;
  std::string name;
  std::string data;
};

std::string FormatValue(DWORD type, std::string_view name, const BYTE *data, DWORD size) {
  std::string content = std::to_string(type) + '\t' + EscapeField(name) + '\n';
  if (size) content.append(reinterpret_cast<const char *>(data), size);
  return content;
}

DWORD ParseValue(std::string_view content, StoredValue *value) {
  // Only the first tab and the first newline count, so the data after them may hold both. In a
  // file that starts with 4, tab, ab, newline, the tab is at 1 and the newline at 4, so the name
  // takes 4 - 1 - 1 = 2 bytes.
  size_t tab = content.find('\t');
  size_t end = content.find('\n');
  if (tab == std::string_view::npos || end == std::string_view::npos || tab > end)
    return ERROR_BADDB;
  auto [last, ec] = std::from_chars(content.data(), content.data() + tab, value->type);
  // The number must fill the whole field: 12x stops short of the tab, and a number too large for a
  // DWORD sets ec.
  if (ec != std::errc() || last != content.data() + tab || tab == 0) return ERROR_BADDB;
  if (!UnescapeField(content.substr(tab + 1, end - tab - 1), &value->name)) {
    return ERROR_BADDB;
  }
  // Sizes go out as a DWORD; the cast in CopyValueOut relies on this limit.
  if (content.size() - end - 1 > std::numeric_limits<DWORD>::max()) return ERROR_BADDB;
  value->data = std::string(content.substr(end + 1));
  return ERROR_SUCCESS;
}

// Reads a value file; a missing file is a missing value unless the key itself went away.
DWORD ReadValue(const RegistryKey &key, const fs::path &file, StoredValue *value) {
  std::string content;
  DWORD error = ReadWholeFile(file, &content);
  if (error == ERROR_FILE_NOT_FOUND && !key.hive_root && !IsDirectory(key.dir)) {
    return ERROR_KEY_DELETED;
  }
  return error ? error : ParseValue(content, value);
}

// Hands out type and data as RegQueryValueEx does.
DWORD CopyValueOut(const StoredValue &value, DWORD *type, BYTE *data, DWORD *size) {
  if (type) *type = value.type;
  if (!size) return ERROR_SUCCESS;
  auto needed = static_cast<DWORD>(value.data.size());
  if (!data) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // With 10 bytes stored and *size 4, *size becomes 10 and data stays untouched, so the caller can
  // retry with a larger buffer.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name with its terminator; *capacity: the buffer's size in, the name's length out.
DWORD CopyNameOut(const std::string &name, char *buffer, DWORD *capacity) {
  // The terminator needs a byte too: abc needs a capacity of 4 and sets it to 3. When the name
  // does not fit, nothing is written, not even the length needed.
  if (*capacity <= name.size()) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *capacity = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// The entries of a key's directory, sorted: subkeys (directories) and value files.
struct KeyEntries {
  std::vector<std::string> subkeys;
  std::vector<std::string> values;  // file names, suffix included
  std::vector<std::string> others;  // ".name" and temporary files
};

DWORD ListKey(const fs::path &dir, KeyEntries *entries) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename();
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a directory is no subkey. type_ec is
    // separate so that an entry that vanishes meanwhile does not end the listing. A file is a
    // value when its first dot begins the suffix: a.value is one, a.b.value is not.
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
      entries->subkeys.push_back(std::move(name));
    } else if (name.ends_with(kValueSuffix) &&
               name.find('.') == name.size() - kValueSuffix.size()) {
      entries->values.push_back(std::move(name));
    } else {
      entries->others.push_back(std::move(name));
    }
  }
  if (ec)
    return ec == std::errc::no_such_file_or_directory ? ERROR_KEY_DELETED
                                                      : WindowsErrorFromErrno(ec.value());
  // Directory order is unspecified; sorting gives the index of the enumerating calls a meaning.
  // They list afresh on each call, so an entry added or removed in between shifts the indexes
  // after it.
  std::sort(entries->subkeys.begin(), entries->subkeys.end());
  std::sort(entries->values.begin(), entries->values.end());
  return ERROR_SUCCESS;
}

// A key's name as created, or its directory name when ".name" is missing or does not match.
std::string KeyName(const fs::path &dir) {
  std::string name;
  std::string entry = dir.filename();
  // The stored name counts only if it maps back to this directory, so that a damaged or misplaced
  // name file cannot present the key under a name that leads elsewhere.
  if (ReadWholeFile(dir / kNameFile, &name) == ERROR_SUCCESS && MapName(name) == entry) {
    return name;
  }
  return UnmapName(entry);
}

FILETIME LastWriteTime(const fs::path &dir) {
  // FILETIME counts 100 ns intervals since 1601-01-01.
  constexpr uint64_t kEpochDifference = 11644473600ULL;
  struct stat st;
  uint64_t ticks = 0;
  if (stat(dir.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) {
    // The directory's time moves when an entry is added, removed or renamed. 1970-01-01 plus 500
    // ns gives 11644473600 * 10000000 + 5 = 116444736000000005 ticks; a failed stat or an earlier
    // date leaves 0.
    ticks = (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000ULL +
            static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
  }
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

// Creates each missing level of the path, as mkdir makes only one. Levels made before a failure
// stay. The reserved, class and security arguments are ignored.
LONG RegCreateKeyEx(HKEY hKey, const char *lpSubKey, DWORD, const char *, DWORD dwOptions,
                    REGSAM samDesired, const void *, HKEY *phkResult, DWORD *lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  RegistryKey base;
  if (DWORD error = UsableKey(hKey, KEY_CREATE_SUB_KEY, &base)) return error;
  std::vector<std::string> names;
  if (DWORD error = SplitWindowsPath(lpSubKey ? lpSubKey : "", &names)) return error;

  // mkdir either makes a key or finds it, so of processes creating one key together exactly
  // one is told it created it.
  bool created = false;
  fs::path dir = base.dir;
  // After the loop, created describes the last level: with A present and B new, the path A\B takes
  // it from false to true. An empty path leaves it false and opens the base key again.
  for (const std::string &name : names) {
    dir /= MapName(name);
    int error = mkdir(dir.c_str(), 0755) == 0 ? 0 : errno;
    if (!error) {
      created = true;
      // Only the case of an enumerated name depends on it; the key exists without it.
      WriteFileAtomically(dir / kNameFile, name);
    } else if (error == EEXIST && IsDirectory(dir)) {
      created = false;
    } else {
      // A file in the way of the key, or a parent deleted meanwhile.
      return error == EEXIST   ? ERROR_ACCESS_DENIED
             : error == ENOENT ? ERROR_KEY_DELETED
                               : WindowsErrorFromErrno(error);
    }
  }
  *phkResult = g_keys.Add({base.host, dir, samDesired, base.hive_root && names.empty()});
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// The new handle's rights come from samDesired. An empty path opens the same key again, which
// stays a hive root if it was one.
LONG RegOpenKeyEx(HKEY hKey, const char *lpSubKey, DWORD, REGSAM samDesired, HKEY *phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  RegistryKey base;
  if (DWORD error = UsableKey(hKey, 0, &base)) return error;
  fs::path dir;
  std::vector<std::string> names;
  if (DWORD error = SubKeyDir(base, lpSubKey, &dir, &names)) return error;
  if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;
  *phkResult = g_keys.Add({base.host, dir, samDesired, base.hive_root && names.empty()});
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, const char *lpValueName, DWORD, DWORD dwType, const BYTE *lpData,
                   DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  RegistryKey key;
  if (DWORD error = UsableKey(hKey, KEY_SET_VALUE, &key)) return error;
  std::string content = FormatValue(dwType, lpValueName ? lpValueName : "", lpData, cbData);
  DWORD error = WriteFileAtomically(ValueFile(key, lpValueName), content);
  // The value file need not exist beforehand, so file not found here means that the key's
  // directory went away after UsableKey looked.
  return error == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : error;
}

LONG RegQueryValueEx(HKEY hKey, const char *lpValueName, DWORD *, DWORD *lpType, BYTE *lpData,
                     DWORD *lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  RegistryKey key;
  if (DWORD error = UsableKey(hKey, KEY_QUERY_VALUE, &key)) return error;
  StoredValue value;
  if (DWORD error = ReadValue(key, ValueFile(key, lpValueName), &value)) return error;
  return CopyValueOut(value, lpType, lpData, lpcbData);
}

LONG RegDeleteValue(HKEY hKey, const char *lpValueName) {
  RegistryKey key;
  if (DWORD error = UsableKey(hKey, KEY_SET_VALUE, &key)) return error;
  // Unlinking first and asking for the reason afterwards leaves no gap between a check and the
  // removal.
  if (unlink(ValueFile(key, lpValueName).c_str()) == 0) return ERROR_SUCCESS;
  if (errno != ENOENT) return WindowsErrorFromErrno(errno);
  return IsDirectory(key.dir) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

// Deletes only a key without subkeys: its files go first, as rmdir takes only an empty directory.
// Handles still open on it then get ERROR_KEY_DELETED from UsableKey, unless the key is created
// again.
LONG RegDeleteKey(HKEY hKey, const char *lpSubKey) {
  RegistryKey base;
  if (DWORD error = UsableKey(hKey, 0, &base)) return error;
  fs::path dir;
  std::vector<std::string> names;
  if (DWORD error = SubKeyDir(base, lpSubKey, &dir, &names)) return error;
  // An empty path would delete the key itself, a hive perhaps.
  if (names.empty()) return ERROR_INVALID_PARAMETER;
  if (!IsDirectory(dir)) return ERROR_FILE_NOT_FOUND;

  // A writer may drop a temporary file in between; the key then goes on the next round.
  for (int attempt = 0; attempt < 3; ++attempt) {
    KeyEntries entries;
    if (DWORD error = ListKey(dir, &entries)) {
      // Here the missing directory is the sub-key, not the key behind hKey.
      return error == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : error;
    }
    // Checked before the files are removed, so a key found with subkeys at the first look keeps
    // its values.
    if (!entries.subkeys.empty()) return ERROR_ACCESS_DENIED;
    for (const auto *list : {&entries.values, &entries.others}) {
      for (const std::string &file : *list) {
        if (unlink((dir / file).c_str()) != 0 && errno != ENOENT)
          return WindowsErrorFromErrno(errno);
      }
    }
    if (rmdir(dir.c_str()) == 0) return ERROR_SUCCESS;
    if (errno == ENOENT) return ERROR_FILE_NOT_FOUND;
    if (errno != ENOTEMPTY && errno != EEXIST) return WindowsErrorFromErrno(errno);
  }
  return ERROR_ACCESS_DENIED;
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char *lpName, DWORD *lpcchName, DWORD *, char *lpClass,
                  DWORD *lpcchClass, FILETIME *lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  RegistryKey key;
  if (DWORD error = UsableKey(hKey, KEY_ENUMERATE_SUB_KEYS, &key)) return error;
  KeyEntries entries;
  if (DWORD error = ListKey(key.dir, &entries)) return error;
  if (dwIndex >= entries.subkeys.size()) return ERROR_NO_MORE_ITEMS;
  fs::path dir = key.dir / entries.subkeys[dwIndex];
  // *lpcchName holds the name's length afterwards, so the caller must put the buffer size back
  // before the next call: after abc it is 3, too small for another name of that length.
  if (DWORD error = CopyNameOut(KeyName(dir), lpName, lpcchName)) return error;
  if (lpClass && lpcchClass && *lpcchClass) *lpClass = '\0';
  if (lpcchClass) *lpcchClass = 0;
  if (lpftLastWriteTime) *lpftLastWriteTime = LastWriteTime(dir);
  return ERROR_SUCCESS;
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char *lpValueName, DWORD *lpcchValueName, DWORD *,
                  DWORD *lpType, BYTE *lpData, DWORD *lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  RegistryKey key;
  if (DWORD error = UsableKey(hKey, KEY_QUERY_VALUE, &key)) return error;
  KeyEntries entries;
  if (DWORD error = ListKey(key.dir, &entries)) return error;
  if (dwIndex >= entries.values.size()) return ERROR_NO_MORE_ITEMS;
  StoredValue value;
  if (DWORD error = ReadValue(key, key.dir / entries.values[dwIndex], &value)) return error;
  // The name comes from inside the file, as RegSetValueEx wrote it. It is copied before the data,
  // so an ERROR_MORE_DATA from CopyValueOut arrives with the name written and *lpcchValueName
  // already changed.
  if (DWORD error = CopyNameOut(value.name, lpValueName, lpcchValueName)) return error;
  return CopyValueOut(value, lpType, lpData, lpcbData);
}

LONG RegCloseKey(HKEY hKey) {
  // Predefined handles have no table entry; closing one does nothing, and it can be used again.
  if (PredefinedHive(hKey)) return ERROR_SUCCESS;
  return g_keys.Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Takes a predefined hive only, not an opened key. The result is a table entry, which unlike the
// predefined handle must be given back with RegCloseKey.
LONG RegConnectRegistry(const char *lpMachineName, HKEY hKey, HKEY *phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  const Hive *hive = PredefinedHive(hKey);
  if (!hive || !hive->remote) return ERROR_INVALID_HANDLE;
  HostDirectory host;
  if (DWORD error = ResolveHost(lpMachineName, &host)) return error;
  *phkResult = g_keys.Add(HiveKey(host, *hive));
  return ERROR_SUCCESS;
}

}  // namespace tarvo::platform
