/*
 * Sends the service's state to the service control manager and its messages to the event log, or
 * to standard output in debug mode. Status reports fill one shared record under its mutex, and the
 * handle must be set before the first of them. LogErrorEvent keeps the last error code in an
 * atomic, which ReportServiceStopped later sends as the exit code, so a failure met on the way
 * shows in the final status.
 */
#include "installer/reports.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "installer/names.h"
#include "platform/eventlog.h"
#include "platform/last_error.h"

namespace {

using namespace tarvo::platform;

std::atomic<bool> g_debug_mode{false};
// Starts at 0 and is written by LogErrorEvent alone, so a run that logs no error stops with exit
// code 0.
std::atomic<DWORD> g_kept_error{0};

// The status record, shared by the service's thread and the handler's: every change and the
// report of it happen under the lock, so that neither sees or reports a half-written record.
struct StatusRecord {
  std::mutex mutex;
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  SERVICE_STATUS_HANDLE handle = nullptr;
  DWORD next_check_point = 1;  // never reset within the process
};

StatusRecord g_status;

// Fills the record and reports it; called with the lock held.
bool ReportLocked(DWORD state, DWORD exit_code, DWORD wait_hint) {
  SERVICE_STATUS &s = g_status.status;
  s.dwCurrentState = state;
  // While the start is pending no control is accepted, so a stop request can arrive only after a
  // later state has been reported.
  s.dwControlsAccepted = state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP;
  s.dwWin32ExitCode = exit_code;
  s.dwWaitHint = wait_hint;
  // Pending states take the next number, settled ones 0. Four start-pending reports carry 1 to 4,
  // running carries 0, and a stop pending after that carries 5.
  s.dwCheckPoint =
      state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : g_status.next_check_point++;
  return SetServiceStatus(g_status.handle, &s);
}

template <size_t N>
void WriteEvent(WORD type, const char *(&strings)[N]) {
  // Without a source the event is dropped silently; logging never makes its caller fail.
  HANDLE source = RegisterEventSource(nullptr, kInstallerServiceName);
  if (!source) return;
  ReportEvent(source, type, 0, 0, nullptr, N, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace

void SetDebugMode() { g_debug_mode.store(true); }
bool InDebugMode() { return g_debug_mode.load(); }

void SetStatusHandle(SERVICE_STATUS_HANDLE handle) {
  std::lock_guard lock(g_status.mutex);
  g_status.handle = handle;
  g_status.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.status.dwServiceSpecificExitCode = 0;
}

bool ReportServiceStatus(DWORD state, DWORD exit_code, DWORD wait_hint) {
  if (InDebugMode()) return true;
  bool reported;
  {
    // The lock covers only the record and its report; a failure is logged after it is released, so
    // the other thread does not wait on the event log.
    std::lock_guard lock(g_status.mutex);
    reported = ReportLocked(state, exit_code, wait_hint);
  }
  if (!reported) LogErrorEvent("SetServiceStatus");
  return reported;
}

void ReportServiceStopped() { ReportServiceStatus(SERVICE_STOPPED, g_kept_error.load(), 0); }

void ReportControl(DWORD control) {
  if (InDebugMode()) return;
  bool reported;
  {
    std::lock_guard lock(g_status.mutex);
    if (control == SERVICE_CONTROL_STOP) g_status.status.dwCurrentState = SERVICE_STOP_PENDING;
    reported = ReportLocked(g_status.status.dwCurrentState, 0, 0);
  }
  if (!reported) LogErrorEvent("SetServiceStatus");
}

void LogErrorEvent(const char *text) {
  if (InDebugMode()) return;
  // Taken before anything else, since the formatting and event calls below may change the last
  // error.
  g_kept_error.store(GetLastError());
  char message[256];
  std::snprintf(message, sizeof message, "%s error: %d", kInstallerServiceName,
                static_cast<int>(g_kept_error.load()));
  const char *strings[] = {message, text};
  WriteEvent(EVENTLOG_ERROR_TYPE, strings);
}

void LogInfoEvent(const char *text) {
  if (InDebugMode()) return;
  const char *strings[] = {text};
  WriteEvent(EVENTLOG_INFORMATION_TYPE, strings);
}

void ReportNotice(WORD type, const char *text) {
  if (InDebugMode()) {
    std::printf("%s\n", text);
    // Into a pipe or file standard output is block-buffered, so without the flush the line could
    // stay unseen while the work goes on.
    std::fflush(stdout);
    return;
  }
  const char *strings[] = {text};
  WriteEvent(type, strings);
}
