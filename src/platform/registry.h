// The registry of each host, shaped like the Windows registry API: the same calls, flags,
// value types and error codes. Key handles carry their host, so a key opened through
// RegConnectRegistry("\\host", ...) reads and writes that host's registry.
//
// On disk, below HostStateRoot()/hosts/<host>/registry/<hive>/ (hive "hkey_local_machine"):
// - a key is a directory named MapName(key name); its own name, as created, is in the file
//   ".name" inside it;
// - a value is the file MapName(value name) + ".value" (the default value: ".value"):
//   a header line "<type number>\t<EscapeField(value name)>\n", then the raw data bytes;
// - values are written through a temporary file and a rename, so that two processes can write
//   one key and a reader always sees a whole value.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace tarvo::platform {

struct RegistryKey;
using HKEY = RegistryKey *;
using REGSAM = DWORD;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The local host's predefined keys. Only HKEY_LOCAL_MACHINE and HKEY_USERS can be reached on
// another host.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003});

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Access rights of a key handle.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Every routine returns ERROR_SUCCESS or a Windows error code: ERROR_FILE_NOT_FOUND for a
// missing key or value, ERROR_ACCESS_DENIED for a right the handle lacks (or a key that still
// has subkeys, for RegDeleteKey), ERROR_BAD_PATHNAME for a sub-key path with an empty name,
// "." or "..", ERROR_INVALID_HANDLE for a closed or foreign handle, ERROR_KEY_DELETED for a
// handle whose key has been deleted, ERROR_MORE_DATA when a buffer is too small.

// Opens a sub-key, creating it and any missing key on its path; reports REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. The class is ignored; only non-volatile keys exist.
LONG RegCreateKeyEx(HKEY hKey, const char *lpSubKey, DWORD Reserved, const char *lpClass,
                    DWORD dwOptions, REGSAM samDesired, const void *lpSecurityAttributes,
                    HKEY *phkResult, DWORD *lpdwDisposition);

// Opens an existing sub-key (null or "" opens hKey's key again).
LONG RegOpenKeyEx(HKEY hKey, const char *lpSubKey, DWORD ulOptions, REGSAM samDesired,
                  HKEY *phkResult);

// Stores a value (null or "" names the default value) with any type and the raw bytes given.
LONG RegSetValueEx(HKEY hKey, const char *lpValueName, DWORD Reserved, DWORD dwType,
                   const BYTE *lpData, DWORD cbData);

// Reads a value: its type and bytes, exactly as stored. Without a data buffer only the size is
// reported; a buffer too small gets ERROR_MORE_DATA and the size needed.
LONG RegQueryValueEx(HKEY hKey, const char *lpValueName, DWORD *lpReserved, DWORD *lpType,
                     BYTE *lpData, DWORD *lpcbData);

LONG RegDeleteValue(HKEY hKey, const char *lpValueName);

// Deletes a sub-key with its values; a key that has subkeys is not deleted.
LONG RegDeleteKey(HKEY hKey, const char *lpSubKey);

// The index-th subkey (in the order of their lower-case names), ERROR_NO_MORE_ITEMS past the
// last. *lpcchName: the buffer's size in, the name's length out. Keys have no class.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char *lpName, DWORD *lpcchName, DWORD *lpReserved,
                  char *lpClass, DWORD *lpcchClass, FILETIME *lpftLastWriteTime);

// The index-th value, with its type and data as RegQueryValueEx gives them.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char *lpValueName, DWORD *lpcchValueName,
                  DWORD *lpReserved, DWORD *lpType, BYTE *lpData, DWORD *lpcbData);

LONG RegCloseKey(HKEY hKey);

// Opens HKEY_LOCAL_MACHINE or HKEY_USERS of a host: null or "" for the local host, else
// "\\host" (or "host"). A host whose directory does not exist cannot be reached:
// ERROR_BAD_NETPATH. The handle is closed with RegCloseKey.
LONG RegConnectRegistry(const char *lpMachineName, HKEY hKey, HKEY *phkResult);

}  // namespace tarvo::platform
