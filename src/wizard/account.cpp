#include "wizard/account.h"

#include "host/config_object.h"
#include "platform/host_state.h"
#include "wizard/host_names.h"

using namespace tarvo::host;
using namespace tarvo::platform;

namespace {

bool CreateAccountObject(const char *host, ConfigObject **object) {
  bool local = SameHostName(host, LocalHostName());
  DWORD context = local ? CLSCTX_SERVER : CLSCTX_REMOTE_SERVER;
  return CreateConfigObject(host, context, object) >= 0 && *object;
}

}  // namespace

bool SetJobServerAccount(const char *host, const std::string &account, const Secret &password) {
  if (!host || !IsAcceptableHostName(host)) return false;
  ConfigObject *object = nullptr;
  if (!CreateAccountObject(host, &object)) return false;
  LONG error = -1;
  std::string message;  // the object's explanation is not shown
  HRESULT result =
      SetRunAsAccount(object, kJobServerAppId, account, password.Reveal(), &error, &message);
  ReleaseConfigObject(object);
  // Both the call and the object's own code must report success; `error` starts at -1, so an
  // unwritten code counts as failure.
  return result >= 0 && error == 0;
}
