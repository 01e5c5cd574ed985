#include "installer/package_key.h"

#include <cstring>

#include "host/files.h"
#include "host/system_directory.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace {

using namespace tarvo::host;
using namespace tarvo::platform;

constexpr const char *kInstalledText = "Installed";
constexpr const char *kCreatedValue = "Created Directory";
constexpr const char *kRecordValue = "Installed Entries";

// The package key, created when missing, or null.
HKEY OpenPackageKey() {
  // The caller owns the returned key and must close it.
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kPackageKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// A REG_SZ value of the key read into a 260-byte buffer.
bool ReadPathValue(const char *name, std::string *value) {
  // Cleared first, so that each failure leaves an empty string; ReadCreatedDirectory relies on
  // this and ignores the result.
  value->clear();
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPackageKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  char buffer[MAX_PATH] = {};
  // The zeroed last byte is held back, so the text ends in a NUL even when the stored value has
  // none.
  DWORD size = sizeof buffer - 1;
  DWORD type = REG_NONE;
  LONG error = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size);
  RegCloseKey(key);
  // A value too long for the buffer is an error here, not a cut path. The size usually counts the
  // NUL, so strnlen trims it: 5 bytes for "C:\T" give 4 characters.
  if (error != ERROR_SUCCESS || type != REG_SZ) return false;
  *value = std::string(buffer, strnlen(buffer, size));
  return true;
}

}  // namespace

void SetInstalledFlag(bool installed) {
  HKEY key = OpenPackageKey();
  if (!key) return;
  if (installed) {
    // A null name addresses the key's default value.
    RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(kInstalledText),
                  static_cast<DWORD>(std::strlen(kInstalledText) + 1));
  } else {
    RegDeleteValue(key, nullptr);
  }
  RegCloseKey(key);
}

void SetFinishedFlag() {
  HKEY key = OpenPackageKey();
  if (!key) return;
  DWORD one = 1;
  RegSetValueEx(key, "ISFinished", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
  RegCloseKey(key);
}

bool ReadHomeValue(std::string *home) { return ReadPathValue("Home", home); }

std::string ReadCreatedDirectory() {
  std::string directory;
  ReadPathValue(kCreatedValue, &directory);
  return directory;
}

void WriteCreatedDirectory(const std::string &directory) {
  HKEY key = OpenPackageKey();
  if (!key) return;
  // Deleting the value keeps an earlier install's directory from being taken for this one's.
  if (directory.empty()) {
    RegDeleteValue(key, kCreatedValue);
  } else {
    RegSetValueEx(key, kCreatedValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(directory.c_str()),
                  static_cast<DWORD>(directory.size() + 1));
  }
  RegCloseKey(key);
}

bool ReadInstallRecord(InstallRecord *record) {
  *record = {};
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPackageKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  std::string data;
  LONG error = RegQueryValueEx(key, kRecordValue, nullptr, &type, nullptr, &size);
  if (error == ERROR_SUCCESS) {
    data.resize(size);
    error = RegQueryValueEx(key, kRecordValue, nullptr, &type,
                            reinterpret_cast<BYTE *>(data.data()), &size);
  }
  RegCloseKey(key);
  if (error != ERROR_SUCCESS || type != REG_MULTI_SZ) return false;
  data.resize(size);
  // Each string ends with its NUL; an empty one ends the list.
  std::vector<std::string> strings;
  for (size_t at = 0; at < data.size();) {
    size_t end = data.find('\0', at);
    if (end == std::string::npos || end == at) break;
    strings.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  if (strings.empty()) return false;
  record->directory = strings.front();
  record->entries.assign(strings.begin() + 1, strings.end());
  return true;
}

void WriteInstallRecord(const InstallRecord &record) {
  HKEY key = OpenPackageKey();
  if (!key) return;
  std::string data = record.directory + '\0';
  for (const std::string &entry : record.entries) data += entry + '\0';
  data += '\0';
  RegSetValueEx(key, kRecordValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(data.data()),
                static_cast<DWORD>(data.size()));
  RegCloseKey(key);
}

bool GetSystemRootDir(char *drive, std::string *path) {
  // The test for an empty path protects the access to its first character; on failure *drive is
  // left unset.
  if (ReadSystemRoot(nullptr, path) != ERROR_SUCCESS || path->empty()) return false;
  *drive = (*path)[0];
  return true;
}
