/*
 * Writes printf-style text to the event log through a source handle that each thread keeps for
 * itself. Opening goes through syslog_register, which makes sure the source's registry key exists
 * and then stores the handle. syslog_printf formats into the thread's buffer and hands it to
 * syslog_report, opening a fallback source when none is held. nt_tcp_log_event runs the whole
 * cycle for one event, so it also closes a source the thread had open before. syslog_report opens
 * nothing itself: a direct caller needs an open source.
 */
#include "transport/eventlog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/eventlog.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/thread_kept.h"

namespace {

using namespace tarvo::platform;

constexpr size_t kEventTextSize = 1024;
constexpr size_t kMessageSize = 2048;
constexpr size_t kKeyPathSize = 260;
// One bit for each type EventType can return: error 1, warning 2 and information 4 add up to 7.
constexpr DWORD kTypesSupported = 7;  // error, warning and information

// The writer's state, one copy per thread, each starting from these initial values.
struct EventLogState {
  HANDLE source = nullptr;
  char message[kMessageSize] = {};
  char key_path[kKeyPathSize] = {};
  std::string message_file = "%SystemRoot%\\system32\\syslog.dll";
};

// The calling thread's state, kept through the program's exit handlers.
EventLogState &ThisThreadLog() { return tarvo::platform::ThreadKept<EventLogState>(); }

// The path ends in a backslash because syslog_register appends the source name directly. Null
// makes it fail before it touches the registry.
const char *LogKeyPath(int log_type) {
  switch (log_type) {
    case SYSLOG_APPLICATION:
      return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
    case SYSLOG_SYSTEM:
      return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\";
    default:
      return nullptr;
  }
}

// The event type of a severity; 0 (no severity writes success events) for none.
WORD EventType(int severity) {
  switch (severity) {
    case SYSLOG_INFORMATION:
      return EVENTLOG_INFORMATION_TYPE;
    case SYSLOG_ERROR:
      return EVENTLOG_ERROR_TYPE;
    case SYSLOG_WARNING:
      return EVENTLOG_WARNING_TYPE;
    default:
      return 0;
  }
}

// The values of a newly created source key; an existing key is left as it is.
bool SetSourceValues(HKEY key) {
  const std::string &file = ThisThreadLog().message_file;
  // The size counts the terminator, which belongs to a stored registry string.
  return RegSetValueEx(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE *>(file.c_str()),
                       static_cast<DWORD>(file.size() + 1)) == ERROR_SUCCESS &&
         RegSetValueEx(key, "TypesSupported", 0, REG_DWORD,
                       reinterpret_cast<const BYTE *>(&kTypesSupported),
                       sizeof kTypesSupported) == ERROR_SUCCESS;
}

}  // namespace

void nt_tcp_log_event(const char *format, ...) {
  char text[kEventTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // When "tarvo" cannot be opened, syslog_printf tries its fallback source.
  syslog_open("tarvo", SYSLOG_APPLICATION);
  // Passed through %s so that a percent sign in the finished text is not read as a conversion.
  syslog_printf(SYSLOG_INFORMATION, "%s", text);
  syslog_close();
}

int syslog_open(const char *name, int log_type) {
  if (ThisThreadLog().source && !syslog_close()) return 0;
  return syslog_register(name, log_type);
}

int syslog_printf(int severity, const char *format, ...) {
  EventLogState &log = ThisThreadLog();
  va_list args;
  va_start(args, format);
  std::vsnprintf(log.message, sizeof log.message, format, args);
  va_end(args);
  if (!log.source && !syslog_open("unknown_app", SYSLOG_APPLICATION)) return 0;
  return syslog_report(severity, log.message);
}

int syslog_close() {
  EventLogState &log = ThisThreadLog();
  if (!log.source) return 1;
  BOOL result = DeregisterEventSource(log.source);
  // Forgotten even when the deregistration fails: that syslog_open returns 0, but the next one
  // starts without a source instead of failing on the same handle.
  log.source = nullptr;
  return result;
}

int syslog_register(const char *name, int log_type) {
  const char *log_key = LogKeyPath(log_type);
  if (!log_key) return 0;
  EventLogState &log = ThisThreadLog();
  std::snprintf(log.key_path, sizeof log.key_path, "%s%s", log_key, name);

  HKEY key;
  DWORD disposition;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, log.key_path, 0, "", REG_OPTION_NON_VOLATILE,
                     KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return 0;
  }
  // An existing key is ready at once, a new one only when both values were written.
  bool ready = disposition != REG_CREATED_NEW_KEY || SetSourceValues(key);
  RegCloseKey(key);
  if (!ready) return 0;
  log.source = RegisterEventSource(nullptr, name);
  return log.source != nullptr;
}

int syslog_report(int severity, const char *text) {
  WORD type = EventType(severity);
  if (!type) return 0;
  const char *strings[] = {text};
  return ReportEvent(ThisThreadLog().source, type, 0, 1, nullptr, 1, 0, strings, nullptr);
}
