#include "wizard/remote_key.h"

#include <strings.h>
#include <cctype>

#include <cstring>

#include "host/system_directory.h"
#include "platform/last_error.h"
#include "wizard/host_names.h"

using namespace tarvo::platform;

namespace {

// A REG_SZ value read into a buffer of `size` bytes, always terminated.
bool ReadString(HKEY key, const char *name, char *out, DWORD size) {
  out[0] = '\0';
  DWORD type = REG_NONE;
  // One byte is held back for the terminator: a 100-byte buffer takes at most 99 bytes of data, so
  // out[length] below stays inside it.
  DWORD length = size - 1;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE *>(out), &length) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    // The query may have filled the buffer with data of another type, so it is emptied again.
    out[0] = '\0';
    return false;
  }
  out[length] = '\0';
  return true;
}

// A key of the host's HKLM, or null.
HKEY OpenHostKey(const char *host, const char *sub_key, REGSAM access) {
  HKEY hive = ConnectHostRegistry(host);
  if (!hive) return nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyEx(hive, sub_key, 0, access, &key) != ERROR_SUCCESS) key = nullptr;
  // The hive is closed on both paths; the caller owns the returned key and closes it.
  RegCloseKey(hive);
  return key;
}

}  // namespace

HKEY ConnectHostRegistry(const char *host) {
  if (!host || !IsAcceptableHostName(host)) return nullptr;
  std::string machine = std::string("\\\\") + host;
  HKEY hive = nullptr;
  if (RegConnectRegistry(machine.c_str(), HKEY_LOCAL_MACHINE, &hive) != ERROR_SUCCESS) {
    return nullptr;
  }
  return hive;
}

HKEY CreateHostPackageKey(const char *host) {
  HKEY hive = ConnectHostRegistry(host);
  if (!hive) return nullptr;
  HKEY key = nullptr;
  if (RegCreateKeyEx(hive, kWizardPackageKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS) {
    key = nullptr;
  }
  RegCloseKey(hive);
  return key;
}

bool IsInstalledOnHost(const char *host) {
  HKEY key = OpenHostKey(host, kWizardPackageKey, KEY_READ);
  if (!key) return false;
  char value[100];
  // A null name reads the key's default value.
  bool read = ReadString(key, nullptr, value, sizeof value);
  RegCloseKey(key);
  return read && strcasecmp(value, "Installed") == 0;
}

bool ReadHostsValue(const char *host, char *out) {
  out[0] = '\0';
  HKEY key = OpenHostKey(host, kWizardPackageKey, KEY_READ);
  if (!key) return false;
  // The result is ignored on purpose: a key without "Hosts" still counts as read, with out empty.
  ReadString(key, "Hosts", out, kHostsValueSize);
  RegCloseKey(key);
  return true;
}

bool GetRemoteSystemRoot(const char *host, char *drive, char *path) {
  path[0] = '\0';
  HKEY key = OpenHostKey(host, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ);
  if (!key) return false;
  bool read = ReadString(key, "SystemRoot", path, kPathSize);
  RegCloseKey(key);
  // Without a value there is no drive to name; a letter taken from nothing would send the
  // files nowhere.
  if (!read || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      path[2] != '\\') {
    // The tests above run left to right, so a short value is not read past its terminator.
    // "C:\WINDOWS" passes and gives 'C'; on failure path is empty and *drive is left as it was.
    path[0] = '\0';
    return false;
  }
  *drive = path[0];
  return true;
}

bool DeletePackageKey(const char *host) {
  HKEY hive = ConnectHostRegistry(host);
  if (!hive) return false;
  bool deleted = RegDeleteKey(hive, kWizardPackageKey) == ERROR_SUCCESS;
  RegCloseKey(hive);
  return deleted;
}

bool WriteHostsValue(const char *host, const char *value) {
  // Opened, not created, so a host without the package key does not gain one here.
  HKEY key = OpenHostKey(host, kWizardPackageKey, KEY_ALL_ACCESS);
  if (!key) return false;
  bool written = SetStringValue(key, "Hosts", value);
  RegCloseKey(key);
  return written;
}

bool SetStringValue(HKEY key, const char *name, const std::string &text) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}
