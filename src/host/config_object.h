// The configuration object of the package's sibling servers, reached on a host as the setup
// wizard reaches it over DCOM. The object's class is there once the system server (Malvet)
// has registered it, the key HKLM\SOFTWARE\Classes\CLSID\<kConfigObjectClassId> of that
// host; its call SetRunAsAccount sets the account under which an application registered by
// the job server (Drosk) runs: the value RunAs of HKLM\SOFTWARE\Classes\AppID\<application id>.
// The password is never stored or shown as given: the object keeps only its salted hash
// (libsodium's crypto_pwhash_str) in the value kRunAsPasswordValue beside RunAs.
#pragma once

#include <string>

#include "platform/win_types.h"

using HRESULT = LONG;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return error == 0 ? 0 : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

namespace tarvo::host {

// The identifiers of the class and of the job server's application (registry format, braces
// included, 38 characters).
inline constexpr const char *kConfigObjectClassId = "{6D1F2E4A-3B7C-4E59-9A0D-52C8B1F3A7E4}";
inline constexpr const char *kJobServerAppId = "{0B5E9C27-81D4-4F3A-B6E2-7A9C3D15E0F8}";
inline constexpr const char *kRunAsPasswordValue = "RunAs Password Hash";

struct ConfigObject;

// Creates the object on a host (null or "" for the local host, else "host" or "\\host").
// Another host is reached only with CLSCTX_REMOTE_SERVER in the context; the local one with
// any server context. HRESULT_FROM_WIN32 of the host's error when it cannot be reached,
// REGDB_E_CLASSNOTREG when the class is not registered there.
HRESULT CreateConfigObject(const char *host, DWORD class_context, ConfigObject **object);

// Sets the application's run-as account ("Domain\Account": both parts non-empty). *error is 0
// on success; otherwise non-zero with a message: 1 for an account of another form or an empty
// password, 2 for an application that is not registered. The HRESULT is S_OK whenever the
// call reached the object.
HRESULT SetRunAsAccount(ConfigObject *object, const std::string &application_id,
                        const std::string &account, const std::string &password, LONG *error,
                        std::string *message);

void ReleaseConfigObject(ConfigObject *object);

}  // namespace tarvo::host
