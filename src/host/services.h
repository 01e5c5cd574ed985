// The service control manager of each host, shaped like the Windows service API: the calls a
// program makes to create, start, control, query and delete services (the client side), and
// those a service program makes to run under it (the service side).
//
// On disk, below <host dir>/scm/<MapName(service name)>/:
//   config      "<type>\t<start type>\t<error control>\t<name>\t<display name>\t<binary path>\n"
//   status      the last status the service reported (one line, the fields of a status-log
//               line, then its process id)
//   status.log  one line per reported status: "<state>\t<controls accepted>\t<exit code>\t
//               <service exit code>\t<check point>\t<wait hint>\n"
//   arguments   the start arguments of the current run, one escaped field each, tab-separated
//   control.<n> control requests waiting for the service's dispatcher
//   deleted     present once the service is marked for deletion
// A running service marked for deletion goes when it reports SERVICE_STOPPED (or when its
// process is found ended). A service whose process ended without reporting SERVICE_STOPPED
// is stopped with exit code ERROR_PROCESS_ABORTED.
//
// Starting a service starts its binary path as a process of the service's host (never
// through a shell): the path's first word is a Windows path on that host's drives or an
// absolute path of this machine (as -install registers a program outside the drives); its
// further words become arguments. The process runs in the host's system directory (else the
// host's directory) with the starter's environment, TARVO_HOST set to the service's host and
// TARVO_SERVICE to its name, its output in the file "output" beside the status.
// StartServiceCtrlDispatcher there hands ServiceMain the start arguments as an array, argv[0] the
// service name, on a thread of its own, while the calling thread dispatches control requests to the
// handler.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

using SC_HANDLE = struct ServiceControlHandle *;
using SERVICE_STATUS_HANDLE = struct ServiceStatusRecord *;

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD DELETE = 0x00010000;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;

  bool operator==(const SERVICE_STATUS &) const = default;
};

using LPSERVICE_MAIN_FUNCTION = void (*)(DWORD argc, char **argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);

struct SERVICE_TABLE_ENTRY {
  const char *lpServiceName;
  LPSERVICE_MAIN_FUNCTION lpServiceProc;
};

// Client side. Errors as Windows gives them: ERROR_SERVICE_EXISTS,
// ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_SERVICE_ALREADY_RUNNING,
// ERROR_SERVICE_NOT_ACTIVE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL (a pending state),
// ERROR_INVALID_SERVICE_CONTROL (a control the service does not accept),
// ERROR_SERVICE_REQUEST_TIMEOUT (the dispatcher did not take a control within 30 s, scaled),
// ERROR_ACCESS_DENIED (a right the handle lacks), ERROR_INVALID_NAME, ERROR_BAD_NETPATH.

// machine: null or "" for the local host, else "\\host" or "host". The database is ignored.
SC_HANDLE OpenSCManager(const char *machine, const char *database, DWORD access);

// Only services of their own process are made; load-order group, tag, dependencies, account
// and password are not kept (every service runs as the host's system account).
SC_HANDLE CreateService(SC_HANDLE manager, const char *name, const char *display_name, DWORD access,
                        DWORD service_type, DWORD start_type, DWORD error_control,
                        const char *binary_path, const char *load_order_group, DWORD *tag_id,
                        const char *dependencies, const char *account, const char *password);

SC_HANDLE OpenService(SC_HANDLE manager, const char *name, DWORD access);

// Starts a stopped service with argc start arguments.
BOOL StartService(SC_HANDLE service, DWORD argc, const char **argv);

// Sends a control and waits until the service's handler has taken it; the status after it.
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS *status);

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS *status);

// Marks the service for deletion; a stopped one goes at once.
BOOL DeleteService(SC_HANDLE service);

BOOL CloseServiceHandle(SC_HANDLE handle);

// Service side. Fails with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT in a process that the
// service control manager did not start. Returns once the service has stopped.
BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRY *table);

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(const char *name, LPHANDLER_FUNCTION handler);

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS *status);

namespace tarvo::host {

// The status log of a service on a host (host as for OpenSCManager), oldest first.
DWORD ReadServiceStatusLog(const char *host, const char *service, std::vector<SERVICE_STATUS> *log);

}  // namespace tarvo::host
