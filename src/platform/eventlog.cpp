/*
 * Turns event reports into lines of one text file per host and log, and reads such files back.
 * RegisterEventSource settles the log file once and keeps it in g_sources behind the handle;
 * ReportEvent looks the handle up, builds a complete line and appends it. ReadEventLogFile needs
 * no handle: it gets the same path from LogFile and parses line by line. Writer and parser share
 * kEventTypes and the EscapeField/UnescapeField pair, so a change of the line format has to be
 * made on both sides.
 */
#include "platform/eventlog.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/handle_table.h"
#include "platform/host_state.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace tarvo::platform {

namespace {

namespace fs = std::filesystem;

struct EventSource {
  fs::path log_file;
  std::string name;
};

// Lookup hands ReportEvent a copy, so a source deregistered on another thread during a report does
// not take the path or name away.
HandleTable<EventSource> g_sources;

struct EventType {
  WORD type;
  std::string_view name;
};

// Serves both directions: number to name when writing, name to number when reading. Renaming an
// entry makes lines already on disk unreadable, because ParseEventLine refuses a type name it does
// not find here.
constexpr EventType kEventTypes[] = {
    {EVENTLOG_SUCCESS, "success"},
    {EVENTLOG_ERROR_TYPE, "error"},
    {EVENTLOG_WARNING_TYPE, "warning"},
    {EVENTLOG_INFORMATION_TYPE, "information"},
    {EVENTLOG_AUDIT_SUCCESS, "audit-success"},
    {EVENTLOG_AUDIT_FAILURE, "audit-failure"},
};

constexpr const char *kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog";
constexpr const char *kDefaultLog = "Application";

// Compares the whole value, not single bits: 0x0003 (error and warning together) finds nothing,
// and ReportEvent refuses it.
const EventType *TypeByNumber(WORD type) {
  for (const EventType &t : kEventTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

const EventType *TypeByName(std::string_view name) {
  for (const EventType &t : kEventTypes) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// MapName keeps the log name a single path component: "My.Log" gives my%2Elog.log, and names that
// differ only in ASCII case share one file.
fs::path LogFile(const HostDirectory &host, std::string_view log) {
  return host.dir / "eventlog" / (MapName(log) + ".log");
}

// The log under which the host's registry lists the source, else Application.
std::string LogOfSource(const char *server, const char *source) {
  // Stays the answer when the registry cannot be opened or lists the source nowhere, so this
  // lookup reports no error of its own.
  std::string log = kDefaultLog;
  HKEY hive = nullptr, logs = nullptr;
  if (RegConnectRegistry(server, HKEY_LOCAL_MACHINE, &hive) == ERROR_SUCCESS &&
      RegOpenKeyEx(hive, kEventLogKey, 0, KEY_READ, &logs) == ERROR_SUCCESS) {
    char name[256];
    DWORD size = sizeof name;
    // RegEnumKeyEx replaces size with the length of the name it returned, so size is set back to
    // the full buffer before the next call; otherwise a longer name would no longer fit.
    for (DWORD i = 0;
         RegEnumKeyEx(logs, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, size = sizeof name) {
      HKEY key;
      // Only the existence of the subkey <log>\<source> counts, and the first log in enumeration
      // order that has it wins.
      if (RegOpenKeyEx(logs, (std::string(name) + '\\' + source).c_str(), 0, KEY_READ, &key) ==
          ERROR_SUCCESS) {
        RegCloseKey(key);
        log = name;
        break;
      }
    }
  }
  if (logs) RegCloseKey(logs);
  if (hive) RegCloseKey(hive);
  return log;
}

std::string TimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc;
  // The epoch stands in when gmtime_r fails, so the time field keeps its form.
  char text[32] = "1970-01-01T00:00:00Z";
  if (gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

template <class Number>
bool ParseNumber(std::string_view text, Number *number) {
  // The number must fill the whole text and fit its type: "12x" stops before the end, and 70000 is
  // out of range for the 16-bit category.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Splits at raw tabs first and unescapes afterwards; this works because EscapeField leaves no raw
// tab inside a field. Five fields mean an event without strings, while a tab after the source adds
// a sixth, empty field and so one empty string. On false the event may be partly filled.
bool ParseEventLine(std::string_view line, EventRecord *event) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  if (fields.size() < 5) return false;
  const EventType *type = TypeByName(fields[1]);
  if (!type || !ParseNumber(fields[2], &event->category) ||
      !ParseNumber(fields[3], &event->event_id) || !UnescapeField(fields[4], &event->source)) {
    return false;
  }
  event->time = fields[0];
  event->type = type->type;
  for (size_t i = 5; i < fields.size(); ++i) {
    if (!UnescapeField(fields[i], &event->strings.emplace_back())) return false;
  }
  return true;
}

}  // namespace

HANDLE RegisterEventSource(const char *lpUNCServerName, const char *lpSourceName) {
  if (!lpSourceName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HostDirectory host;
  if (DWORD error = ResolveHost(lpUNCServerName, &host)) {
    SetLastError(error);
    return nullptr;
  }
  // The log is chosen here once; a later change in the registry does not move a source that is
  // already open.
  std::string log = LogOfSource(lpUNCServerName, lpSourceName);
  // An event-source handle is no kernel object: it is only ever looked up in g_sources,
  // never waited on or dereferenced as one.
  return reinterpret_cast<HANDLE>(g_sources.Add({LogFile(host, log), lpSourceName}));
}

BOOL ReportEvent(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID,
                 const void *lpUserSid, WORD wNumStrings, DWORD dwDataSize, const char **lpStrings,
                 const void *) {
  auto source = g_sources.Lookup(hEventLog);
  if (!source) return Fail(ERROR_INVALID_HANDLE);
  const EventType *type = TypeByNumber(wType);
  if (!type || (wNumStrings && !lpStrings)) return Fail(ERROR_INVALID_PARAMETER);
  if (lpUserSid || dwDataSize) return Fail(ERROR_NOT_SUPPORTED);

  std::string line = TimeNow();
  line += '\t';
  line += type->name;
  line += '\t' + std::to_string(wCategory) + '\t' + std::to_string(dwEventID) + '\t';
  line += EscapeField(source->name);
  for (WORD i = 0; i < wNumStrings; ++i) {
    // Nothing has been written yet, so a null string refuses the event without leaving half a line
    // in the log.
    if (!lpStrings[i]) return Fail(ERROR_INVALID_PARAMETER);
    line += '\t' + EscapeField(lpStrings[i]);
  }
  line += '\n';

  // The eventlog directory is made on the first report, not when the source is registered.
  if (DWORD error = CreateDirectories(source->log_file.parent_path())) return Fail(error);
  if (DWORD error = AppendToFile(source->log_file, line)) return Fail(error);
  return TRUE;
}

BOOL DeregisterEventSource(HANDLE hEventLog) {
  return g_sources.Remove(hEventLog) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

DWORD ReadEventLogFile(const char *host, const char *log, std::vector<EventRecord> *events) {
  events->clear();
  HostDirectory dir;
  if (DWORD error = ResolveHost(host, &dir)) return error;
  std::string content;
  DWORD error = ReadWholeFile(LogFile(dir, log ? log : kDefaultLog), &content);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error) return error;
  std::string_view rest = content;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    // ReportEvent ends its lines with a line feed, so a last line without one is an incomplete
    // record.
    if (end == std::string_view::npos) return ERROR_EVENTLOG_FILE_CORRUPT;
    if (!ParseEventLine(rest.substr(0, end), &events->emplace_back())) {
      return ERROR_EVENTLOG_FILE_CORRUPT;
    }
    rest.remove_prefix(end + 1);
  }
  return ERROR_SUCCESS;
}

}  // namespace tarvo::platform
