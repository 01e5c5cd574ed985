// The event log of each host, shaped like the Windows event-logging API. An event source
// writes to the log under which the source is registered in the host's registry
// (SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source>), else to "Application".
//
// On disk: HostStateRoot()/hosts/<host>/eventlog/<MapName(log)>.log ("application.log"), one
// line per event, its fields separated by tabs:
//   <time generated, UTC, YYYY-MM-DDTHH:MM:SSZ> <type> <category> <event id> <source>
//   [<string> ...]
// type is one of "success", "error", "warning", "information", "audit-success",
// "audit-failure"; category and event id are decimal. Source and strings are written through
// EscapeField (host_state.h): a backslash, tab, line feed or carriage return in them becomes
// \\, \t, \n or \r, and every other byte, '%' included, stays as it is. An event without
// strings ends after its source; an empty string is an empty field.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

namespace tarvo::platform {

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// Opens an event source on a host: null or "" for the local host, else "\\host" (or
// "host"). Null on failure, with the reason as the last error (ERROR_BAD_NETPATH for a host
// that cannot be reached, ERROR_INVALID_PARAMETER without a source name).
HANDLE RegisterEventSource(const char *lpUNCServerName, const char *lpSourceName);

// Appends one event to the source's log. User ids and raw data are not kept: a user id or a
// non-zero data size is refused (ERROR_NOT_SUPPORTED). FALSE on failure, with the Windows code of
// the failure as the last error; nothing is printed.
BOOL ReportEvent(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                 const void *lpUserSid, WORD wNumStrings, DWORD dwDataSize, const char **lpStrings,
                 const void *lpRawData);

BOOL DeregisterEventSource(HANDLE hEventLog);

// One event as read back from a log file.
struct EventRecord {
  std::string time;
  WORD type = 0;
  WORD category = 0;
  DWORD event_id = 0;
  std::string source;
  std::vector<std::string> strings;

  bool operator==(const EventRecord &) const = default;
};

// Reads every event of a host's log (host as for RegisterEventSource, log e.g.
// "Application"). A log that was never written is empty; a line that is not an event gives
// ERROR_EVENTLOG_FILE_CORRUPT.
DWORD ReadEventLogFile(const char *host, const char *log, std::vector<EventRecord> *events);

}  // namespace tarvo::platform
