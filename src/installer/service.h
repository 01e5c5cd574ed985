// The installer as a service: its main routine and control handler, its status reports and
// its event-log reports.
#pragma once

#include "platform/win_types.h"

void InstallerServiceMain(DWORD argc, char **argv);
void InstallerCtrlHandler(DWORD control);

// Reports the state (check point and controls accepted as the state asks). True when
// reported, and always in debug mode; a failed report is logged and its error kept.
bool ReportServiceStatus(DWORD state, DWORD exit_code, DWORD wait_hint);

// Error event ("TARVO Installer error: <kept code>" and text), keeping the last error as
// the code the final report carries. Information event with text. Neither in debug mode.
void LogErrorEvent(const char *text);
void LogInfoEvent(const char *text);

// What the work tells whoever ran it: in debug mode a line on standard output, as a service
// an event of the type (EVENTLOG_ERROR_TYPE, ...) with the text alone. The kept error code
// stays as it is.
void ReportNotice(WORD type, const char *text);

// Debug mode (the -d switch): no status or event-log reports.
void SetDebugMode();
bool InDebugMode();

// The work in progress is never interrupted.
void StopInstallerWork();
