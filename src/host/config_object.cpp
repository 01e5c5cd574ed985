#include "host/config_object.h"

#include <sodium.h>

#include <cstring>

#include "platform/handle_table.h"
#include "platform/host_state.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace tarvo::host {

struct ConfigObject {
  std::string host;  // as RegConnectRegistry takes it; empty for the local host
};

namespace {

platform::HandleTable<ConfigObject> g_objects;

// Opens a key of HKLM on the object's host.
LONG OpenMachineKey(const std::string &host, const std::string &sub_key, platform::REGSAM access,
                    platform::HKEY *key) {
  platform::HKEY hive = nullptr;
  LONG error = platform::RegConnectRegistry(host.empty() ? nullptr : host.c_str(),
                                            platform::HKEY_LOCAL_MACHINE, &hive);
  if (error) return error;
  error = platform::RegOpenKeyEx(hive, sub_key.c_str(), 0, access, key);
  platform::RegCloseKey(hive);
  return error;
}

}  // namespace

HRESULT CreateConfigObject(const char *host, DWORD class_context, ConfigObject **object) {
  if (!object || !(class_context & CLSCTX_SERVER)) return E_INVALIDARG;
  *object = nullptr;
  std::string name = host ? host : "";
  if (name.starts_with("\\\\")) name.erase(0, 2);
  bool local =
      name.empty() || platform::FoldCase(name) == platform::FoldCase(platform::LocalHostName());
  if (!local && !(class_context & CLSCTX_REMOTE_SERVER)) return REGDB_E_CLASSNOTREG;
  platform::HostDirectory dir;
  if (DWORD error = platform::ResolveHost(local ? nullptr : name.c_str(), &dir)) {
    return HRESULT_FROM_WIN32(error);
  }
  platform::HKEY key = nullptr;
  if (OpenMachineKey(local ? "" : name,
                     std::string("SOFTWARE\\Classes\\CLSID\\") + kConfigObjectClassId,
                     platform::KEY_READ, &key) != ERROR_SUCCESS) {
    return REGDB_E_CLASSNOTREG;
  }
  platform::RegCloseKey(key);
  *object = g_objects.Add({local ? "" : name});
  return S_OK;
}

HRESULT SetRunAsAccount(ConfigObject *object, const std::string &application_id,
                        const std::string &account, const std::string &password, LONG *error,
                        std::string *message) {
  auto found = g_objects.Lookup(object);
  if (!found || !error || !message) return E_INVALIDARG;
  size_t cut = account.find('\\');
  if (cut == 0 || cut == std::string::npos || cut + 1 == account.size() ||
      account.find('\\', cut + 1) != std::string::npos || password.empty()) {
    *error = 1;
    *message = "The account must be given as Domain\\Account, with its password.";
    return S_OK;
  }
  platform::HKEY key = nullptr;
  if (OpenMachineKey(found->host, "SOFTWARE\\Classes\\AppID\\" + application_id,
                     platform::KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    *error = 2;
    *message = "The application is not registered.";
    return S_OK;
  }
  LONG written = platform::RegSetValueEx(key, "RunAs", 0, platform::REG_SZ,
                                         reinterpret_cast<const BYTE *>(account.c_str()),
                                         static_cast<DWORD>(account.size() + 1));
  // The password is kept only as a salted hash, never as it was given.
  char hash[crypto_pwhash_STRBYTES];
  if (!written &&
      (sodium_init() < 0 ||
       crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                         crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)) {
    written = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (!written) {
    written = platform::RegSetValueEx(key, kRunAsPasswordValue, 0, platform::REG_SZ,
                                      reinterpret_cast<const BYTE *>(hash),
                                      static_cast<DWORD>(std::strlen(hash) + 1));
  }
  platform::RegCloseKey(key);
  *error = written;
  *message = written ? "The account could not be recorded." : "";
  return S_OK;
}

void ReleaseConfigObject(ConfigObject *object) { g_objects.Remove(object); }

}  // namespace tarvo::host
