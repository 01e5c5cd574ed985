// What the installer service tells: its status to the service control manager, its events in
// the host's event log and what its work refuses or keeps. Debug mode (the -d switch) makes
// neither status nor event-log reports.
#pragma once

#include "host/services.h"
#include "platform/win_types.h"

void SetDebugMode();
bool InDebugMode();

// The handle the status goes to, once the service's control handler is registered.
void SetStatusHandle(SERVICE_STATUS_HANDLE handle);

// Reports the state (check point and controls accepted as the state asks). True when
// reported, and always in debug mode; a failed report is logged and its error kept.
bool ReportServiceStatus(DWORD state, DWORD exit_code, DWORD wait_hint);

// The last report: stopped, with the kept error code as the exit code.
void ReportServiceStopped();

// The control handler's report: a stop request makes the state stop pending, and every
// control reports the current state again. Nothing in debug mode.
void ReportControl(DWORD control);

// Error event ("TARVO Installer error: <kept code>" and text), keeping the last error as
// the code the final report carries. Information event with text. Neither in debug mode.
void LogErrorEvent(const char *text);
void LogInfoEvent(const char *text);

// What the work tells whoever ran it: in debug mode a line on standard output, as a service
// an event of the type (EVENTLOG_ERROR_TYPE, ...) with the text alone. The kept error code
// stays as it is.
void ReportNotice(WORD type, const char *text);
