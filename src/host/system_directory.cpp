#include "host/system_directory.h"

#include <cstring>

#include "host/drives.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/registry.h"

struct LoadedModule {
  std::string path;
};

namespace tarvo::host {

namespace {

constexpr const char *kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

platform::HandleTable<LoadedModule> g_modules;

}  // namespace

DWORD ReadSystemRoot(const char *host, std::string *system_root) {
  system_root->clear();
  platform::HKEY hive = nullptr, key = nullptr;
  DWORD error = platform::RegConnectRegistry(host, platform::HKEY_LOCAL_MACHINE, &hive);
  if (!error) error = platform::RegOpenKeyEx(hive, kCurrentVersionKey, 0, platform::KEY_READ, &key);
  char value[kMaxWindowsPath + 1] = {};
  DWORD size = sizeof value - 1;
  DWORD type = platform::REG_NONE;
  if (!error) {
    error = platform::RegQueryValueEx(key, "SystemRoot", nullptr, &type,
                                      reinterpret_cast<BYTE *>(value), &size);
  }
  if (key) platform::RegCloseKey(key);
  if (hive) platform::RegCloseKey(hive);
  if (error) return error;
  if (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ) return ERROR_BADDB;
  *system_root = std::string(value, strnlen(value, size));
  return ERROR_SUCCESS;
}

std::string SystemDirectoryOf(std::string_view system_root) {
  return std::string(system_root) + "\\system32";
}

DWORD SystemDirectory(std::string *directory) {
  std::string root;
  if (DWORD error = ReadSystemRoot(nullptr, &root)) return error;
  *directory = SystemDirectoryOf(root);
  return ERROR_SUCCESS;
}

}  // namespace tarvo::host

HMODULE LoadLibrary(const char *name) {
  namespace th = tarvo::host;
  namespace tp = tarvo::platform;
  std::string directory;
  DWORD error = name && *name ? th::SystemDirectory(&directory) : ERROR_INVALID_PARAMETER;
  if (error) {
    SetLastError(error == ERROR_INVALID_PARAMETER ? error : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string file = name;
  if (file.find('.') == std::string::npos) file += ".dll";
  th::MappedPath mapped;
  if (file.find_first_of("\\/:") != std::string::npos ||
      th::MapWindowsPath(directory + "\\" + file, &mapped) != ERROR_SUCCESS || !mapped.exists ||
      tp::IsDirectory(mapped.real)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return th::g_modules.Add({mapped.windows});
}

BOOL FreeLibrary(HMODULE module) {
  if (tarvo::host::g_modules.Remove(module)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
