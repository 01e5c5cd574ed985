// The client side of the service control manager.
#include "host/services.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <system_error>

#include "host/child_process.h"
#include "host/drives.h"
#include "host/scaled_time.h"
#include "host/service_store.h"
#include "host/system_directory.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/thread.h"

struct ServiceControlHandle {
  bool manager = false;
  tarvo::platform::HostDirectory host;
  bool local = true;
  std::string name;
  std::filesystem::path dir;
  DWORD access = 0;
};

namespace tarvo::host {

namespace {

namespace fs = std::filesystem;

constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD kControlTimeoutMs = 30000;
constexpr DWORD kControlPollMs = 5;

platform::HandleTable<ServiceControlHandle> g_handles;
std::atomic<unsigned> g_control_counter{0};

template <class T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

bool IsValidServiceName(const char *name) {
  if (!name || !*name || std::strlen(name) > 256) return false;
  return std::strpbrk(name, "\\/") == nullptr;
}

// A service handle with the rights asked for.
bool UsableService(SC_HANDLE handle, DWORD rights, ServiceControlHandle *service) {
  auto found = g_handles.Lookup(handle);
  if (!found || found->manager) return Fail(ERROR_INVALID_HANDLE, false);
  if ((found->access & rights) != rights) return Fail(ERROR_ACCESS_DENIED, false);
  *service = std::move(*found);
  return true;
}

// A drive path of the service's host as this process reaches it.
std::string OnHost(const ServiceControlHandle &service, const std::string &path) {
  if (service.local || !IsDriveName(path.substr(0, 2))) return path;
  return "\\\\" + service.host.name + "\\" + path.substr(0, 1) + "$" + path.substr(2);
}

// The program of a binary path and the arguments after it.
DWORD ServiceProgram(const ServiceControlHandle &service, const std::string &binary_path,
                     std::string *real, std::vector<std::string> *argv) {
  *argv = SplitCommandLine(binary_path);
  if (argv->empty()) return ERROR_FILE_NOT_FOUND;
  const std::string &program = (*argv)[0];
  if (program.starts_with("/")) {
    if (access(program.c_str(), X_OK) != 0) return platform::WindowsErrorFromErrno(errno);
    *real = program;
    return ERROR_SUCCESS;
  }
  // Only an absolute path of the host names a service's program.
  if (!IsDriveName(program.substr(0, 2)) || program.size() < 3) {
    return ERROR_FILE_NOT_FOUND;
  }
  return RunnableProgram(OnHost(service, program), real);
}

// Services start in the host's system directory, else in the host's own directory.
std::string ServiceDirectory(const ServiceControlHandle &service) {
  std::string root;
  MappedPath mapped;
  if (ReadSystemRoot(service.local ? nullptr : service.host.name.c_str(), &root) == ERROR_SUCCESS &&
      MapWindowsPath(OnHost(service, SystemDirectoryOf(root)), &mapped) == ERROR_SUCCESS &&
      mapped.exists && platform::IsDirectory(mapped.real)) {
    return mapped.real;
  }
  return service.host.dir;
}

DWORD StartLocked(const ServiceControlHandle &service, const std::vector<std::string> &args) {
  if (scm::MarkedForDeletion(service.dir)) return ERROR_SERVICE_MARKED_FOR_DELETE;
  scm::ServiceConfig config;
  if (DWORD error = scm::ReadConfig(service.dir, &config)) return error;
  if (scm::RefreshStatus(service.dir).status.dwCurrentState != SERVICE_STOPPED) {
    return ERROR_SERVICE_ALREADY_RUNNING;
  }
  std::string real;
  std::vector<std::string> argv;
  if (DWORD error = ServiceProgram(service, config.binary_path, &real, &argv)) return error;
  if (DWORD error = scm::WriteArguments(service.dir, args)) return error;
  scm::ClearStatusLog(service.dir);

  // The service's own reports wait for the lock, so they come after this one.
  scm::StoredStatus pending;
  pending.status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
  DWORD error = ERROR_SUCCESS;
  pending.pid =
      SpawnHostProcess(real, argv, ServiceDirectory(service), service.host.name,
                       {"TARVO_SERVICE=" + config.name}, (service.dir / "output").string(), &error);
  if (pending.pid < 0) return error;
  return scm::WriteStatus(service.dir, pending, false);
}

}  // namespace

DWORD ReadServiceStatusLog(const char *host, const char *service,
                           std::vector<SERVICE_STATUS> *log) {
  log->clear();
  platform::HostDirectory dir;
  if (DWORD error = platform::ResolveHost(host, &dir)) return error;
  std::string content;
  if (platform::ReadWholeFile(scm::ServiceDir(dir, service ? service : "") / "status.log",
                              &content)) {
    return ERROR_SERVICE_DOES_NOT_EXIST;
  }
  std::string_view rest = content;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    SERVICE_STATUS status{};
    if (end == std::string_view::npos || !scm::ParseStatusLine(rest.substr(0, end), &status)) {
      return ERROR_BADDB;
    }
    log->push_back(status);
    rest.remove_prefix(end + 1);
  }
  return ERROR_SUCCESS;
}

}  // namespace tarvo::host

namespace th = tarvo::host;
namespace tp = tarvo::platform;
namespace scm = tarvo::host::scm;

SC_HANDLE OpenSCManager(const char *machine, const char *, DWORD access) {
  ServiceControlHandle manager;
  manager.manager = true;
  manager.access = access;
  std::string name = machine ? machine : "";
  if (name.starts_with("\\\\")) name.erase(0, 2);
  manager.local = name.empty() || tp::FoldCase(name) == tp::FoldCase(tp::LocalHostName());
  if (DWORD error = tp::ResolveHost(manager.local ? nullptr : name.c_str(), &manager.host)) {
    return th::Fail<SC_HANDLE>(error, nullptr);
  }
  return th::g_handles.Add(std::move(manager));
}

SC_HANDLE CreateService(SC_HANDLE manager, const char *name, const char *display_name, DWORD access,
                        DWORD service_type, DWORD start_type, DWORD error_control,
                        const char *binary_path, const char *, DWORD *, const char *, const char *,
                        const char *) {
  auto found = th::g_handles.Lookup(manager);
  if (!found || !found->manager) return th::Fail<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if ((found->access & SC_MANAGER_CREATE_SERVICE) == 0) {
    return th::Fail<SC_HANDLE>(ERROR_ACCESS_DENIED, nullptr);
  }
  if (!th::IsValidServiceName(name)) return th::Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
  if (service_type != SERVICE_WIN32_OWN_PROCESS || !binary_path || !*binary_path) {
    return th::Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  }
  ServiceControlHandle service = *found;
  service.manager = false;
  service.name = name;
  service.access = access;
  service.dir = scm::ServiceDir(service.host, name);
  scm::ManagerLock lock(service.host);
  std::error_code ec;
  if (std::filesystem::exists(service.dir / "config", ec)) {
    return th::Fail<SC_HANDLE>(scm::MarkedForDeletion(service.dir) ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                                   : ERROR_SERVICE_EXISTS,
                               nullptr);
  }
  scm::RemoveServiceRecords(service.dir);
  scm::ServiceConfig config{
      service_type, start_type, error_control, name, display_name ? display_name : name,
      binary_path};
  DWORD error = tp::CreateDirectories(service.dir);
  if (!error) error = scm::WriteConfig(service.dir, config);
  if (error) return th::Fail<SC_HANDLE>(error, nullptr);
  return th::g_handles.Add(std::move(service));
}

SC_HANDLE OpenService(SC_HANDLE manager, const char *name, DWORD access) {
  auto found = th::g_handles.Lookup(manager);
  if (!found || !found->manager) return th::Fail<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if (!th::IsValidServiceName(name)) return th::Fail<SC_HANDLE>(ERROR_INVALID_NAME, nullptr);
  ServiceControlHandle service = *found;
  service.manager = false;
  service.access = access;
  service.dir = scm::ServiceDir(service.host, name);
  scm::ServiceConfig config;
  if (DWORD error = scm::ReadConfig(service.dir, &config))
    return th::Fail<SC_HANDLE>(error, nullptr);
  service.name = config.name;
  return th::g_handles.Add(std::move(service));
}

BOOL StartService(SC_HANDLE handle, DWORD argc, const char **argv) {
  ServiceControlHandle service;
  if (!th::UsableService(handle, SERVICE_START, &service)) return FALSE;
  if (argc && !argv) return th::Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<std::string> args;
  for (DWORD i = 0; i < argc; ++i) {
    if (!argv[i]) return th::Fail(ERROR_INVALID_PARAMETER, FALSE);
    args.emplace_back(argv[i]);
  }
  scm::ManagerLock lock(service.host);
  DWORD error = th::StartLocked(service, args);
  return error ? th::Fail(error, FALSE) : TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, SERVICE_STATUS *status) {
  ServiceControlHandle service;
  DWORD rights = control == SERVICE_CONTROL_STOP ? SERVICE_STOP : th::SERVICE_INTERROGATE;
  if (!status) return th::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!th::UsableService(handle, rights, &service)) return FALSE;
  std::filesystem::path request;
  {
    scm::ManagerLock lock(service.host);
    scm::StoredStatus stored = scm::RefreshStatus(service.dir);
    *status = stored.status;
    DWORD state = stored.status.dwCurrentState;
    if (state == SERVICE_STOPPED) return th::Fail(ERROR_SERVICE_NOT_ACTIVE, FALSE);
    if (control == SERVICE_CONTROL_STOP) {
      if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) {
        return th::Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, FALSE);
      }
      if (!(stored.status.dwControlsAccepted & SERVICE_ACCEPT_STOP)) {
        return th::Fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
      }
    } else if (control != SERVICE_CONTROL_INTERROGATE) {
      return th::Fail(ERROR_INVALID_SERVICE_CONTROL, FALSE);
    }
    char name[64];
    std::snprintf(name, sizeof name, "control.%ld.%u", static_cast<long>(getpid()),
                  th::g_control_counter.fetch_add(1));
    request = service.dir / name;
    if (DWORD error = tp::WriteFileAtomically(request, std::to_string(control))) {
      return th::Fail(error, FALSE);
    }
  }
  // The dispatcher deletes the request once the handler has returned.
  DWORD waited = 0, limit = th::ScaledTime(th::kControlTimeoutMs);
  std::error_code ec;
  while (std::filesystem::exists(request, ec)) {
    if (waited >= limit || !scm::ProcessAlive(scm::ReadStatus(service.dir).pid)) {
      std::filesystem::remove(request, ec);
      return th::Fail(ERROR_SERVICE_REQUEST_TIMEOUT, FALSE);
    }
    Sleep(th::kControlPollMs);
    waited += th::kControlPollMs;
  }
  scm::ManagerLock lock(service.host);
  *status = scm::RefreshStatus(service.dir).status;
  return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, SERVICE_STATUS *status) {
  ServiceControlHandle service;
  if (!status) return th::Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!th::UsableService(handle, SERVICE_QUERY_STATUS, &service)) return FALSE;
  scm::ManagerLock lock(service.host);
  *status = scm::RefreshStatus(service.dir).status;
  return TRUE;
}

BOOL DeleteService(SC_HANDLE handle) {
  ServiceControlHandle service;
  if (!th::UsableService(handle, DELETE, &service)) return FALSE;
  scm::ManagerLock lock(service.host);
  std::error_code ec;
  if (!std::filesystem::exists(service.dir / "config", ec)) {
    return th::Fail(ERROR_SERVICE_DOES_NOT_EXIST, FALSE);
  }
  if (scm::MarkedForDeletion(service.dir)) return th::Fail(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
  if (DWORD error = scm::MarkForDeletion(service.dir)) return th::Fail(error, FALSE);
  scm::RefreshStatus(service.dir);
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  return th::g_handles.Remove(handle) ? TRUE : th::Fail(ERROR_INVALID_HANDLE, FALSE);
}
