#include "wizard/service_run.h"

#include <strings.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/scaled_time.h"
#include "host/services.h"
#include "platform/last_error.h"
#include "wizard/host_names.h"
#include "wizard/remote_key.h"

using namespace tarvo::host;
using namespace tarvo::platform;

namespace {

constexpr DWORD kPollMs = 2000;
constexpr DWORD kRecreatePauseMs = 250;

// Closes its handle at the end of the scope. It must not be copied, or the handle would be closed
// twice.
struct ScHandle {
  SC_HANDLE handle = nullptr;
  ~ScHandle() {
    if (handle) CloseServiceHandle(handle);
  }
};

struct KeyHandle {
  HKEY key = nullptr;
  ~KeyHandle() {
    if (key) RegCloseKey(key);
  }
};

// A demand-start service does nothing until StartService is called, so creating it has no effect
// on its own.
SC_HANDLE CreateInstaller(SC_HANDLE manager, const std::string &program) {
  return CreateService(manager, kInstallerServiceName, InstallerDisplayName, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                       program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Makes the service, replacing a left-over of an earlier run; null on failure.
SC_HANDLE MakeService(SC_HANDLE manager, char drive) {
  // The path is local to the host: drive 'C' gives "C:\tarvois.exe".
  std::string program = std::string(1, drive) + ":\\tarvois.exe";
  SC_HANDLE service = CreateInstaller(manager, program);
  // Just the "already exists" error leads to a replacement. Any other error returns null at once,
  // and the second attempt below is the last.
  if (service || GetLastError() != ERROR_SERVICE_EXISTS) return service;
  ScHandle old{OpenService(manager, kInstallerServiceName, SERVICE_ALL_ACCESS)};
  if (!old.handle || !DeleteService(old.handle)) return nullptr;
  SleepScaled(kRecreatePauseMs);
  return CreateInstaller(manager, program);
}

// Opens handles of its own, because RunService has closed its handles by the time it calls this.
bool DeleteInstaller(const std::string &machine) {
  ScHandle manager{OpenSCManager(machine.c_str(), nullptr, SC_MANAGER_ALL_ACCESS)};
  if (!manager.handle) return false;
  ScHandle service{OpenService(manager.handle, kInstallerServiceName, SERVICE_ALL_ACCESS)};
  return service.handle && DeleteService(service.handle);
}

// The value's presence is the signal; its number and type are not looked at.
bool FinishedValuePresent(HKEY key) {
  DWORD value = 0, size = sizeof value, type = REG_NONE;
  return RegQueryValueEx(key, "ISFinished", nullptr, &type, reinterpret_cast<BYTE *>(&value),
                         &size) == ERROR_SUCCESS;
}

// A failed query counts as not stopped, so the wait goes on until its time bound.
bool ServiceStopped(SC_HANDLE service) {
  SERVICE_STATUS status{};
  return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED;
}

// Starts the service with its arguments and waits for ISFinished. The value is cleared before
// the start, so that a left-over of an earlier run cannot stand for this run's answer; so is
// the default value when `answer_in_installed`: an install that the service refuses leaves
// the host as it was, and the "Installed" of the install before must not read as this one's.
ServiceRun RunService(const char *host, char drive, const std::vector<std::string> &args,
                      bool answer_in_installed) {
  if (!host || !IsAcceptableHostName(host)) return ServiceRun::kFailed;
  std::string machine = std::string("\\\\") + host;
  KeyHandle key{CreateHostPackageKey(host)};
  if (!key.key) return ServiceRun::kFailed;
  RegDeleteValue(key.key, "ISFinished");
  if (FinishedValuePresent(key.key)) return ServiceRun::kFailed;
  {
    ScHandle manager{OpenSCManager(machine.c_str(), nullptr, SC_MANAGER_ALL_ACCESS)};
    if (!manager.handle) return ServiceRun::kFailed;
    ScHandle service{MakeService(manager.handle, drive)};
    if (!service.handle) return ServiceRun::kFailed;
    if (answer_in_installed) RegDeleteValue(key.key, nullptr);
    std::vector<const char *> argv;
    for (const std::string &arg : args) argv.push_back(arg.c_str());
    if (!StartService(service.handle, static_cast<DWORD>(argv.size()), argv.data())) {
      DeleteService(service.handle);
      return ServiceRun::kFailed;
    }
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(ScaledTime(kServiceAnswerBoundMs));
    bool answered = false;
    while (!(answered = FinishedValuePresent(key.key))) {
      // A service that has stopped writes nothing more: one last look, then give up.
      if (ServiceStopped(service.handle)) {
        answered = FinishedValuePresent(key.key);
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      SleepScaled(kPollMs);
    }
    if (!answered) {
      // Stopped or still running: either way it goes, so no later run finds it.
      SERVICE_STATUS status{};
      ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
      DeleteService(service.handle);
      return ServiceRun::kNoAnswer;
    }
  }
  RegDeleteValue(key.key, "ISFinished");
  return DeleteInstaller(machine) ? ServiceRun::kSucceeded : ServiceRun::kFailed;
}

// Indexed by SourceMode, so the order must follow the enum's values; RunInstallService checks the
// range first.
constexpr const char *kModeWords[] = {"bin", "min", "src"};

}  // namespace

ServiceRun RunInstallService(const char *host, SourceMode mode, const char *directory, char drive) {
  if (mode < kSourceBinaries || mode > kSourceFull) return ServiceRun::kFailed;
  ServiceRun run =
      RunService(host, drive, {kModeWords[mode], std::string(1, drive) + ":", directory}, true);
  if (run != ServiceRun::kSucceeded) return run;
  KeyHandle key{CreateHostPackageKey(host)};
  if (!key.key) return ServiceRun::kFailed;
  char value[100] = {};
  DWORD type = REG_NONE, size = sizeof value - 1;
  if (RegQueryValueEx(key.key, nullptr, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return ServiceRun::kFailed;
  }
  value[size < sizeof value ? size : sizeof value - 1] = '\0';
  return strcasecmp(value, "Installed") == 0 ? ServiceRun::kSucceeded : ServiceRun::kFailed;
}

ServiceRun RunUninstallService(const char *host, const char *kind, char drive) {
  return RunService(host, drive, {"remove", kind}, false);
}
