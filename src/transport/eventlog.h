// The transport's event-log writer: the few events that must outlive the process (start-up
// failures on rank 0, a late registration, a thread that would not stop) go to the host's
// event log. Each thread keeps its own writer state, so threads write at once without a lock.
// Writing never fails visibly: an event that cannot be written is dropped.
#pragma once

// Log types of syslog_open and syslog_register.
constexpr int SYSLOG_APPLICATION = 1;
constexpr int SYSLOG_SYSTEM = 2;

// Severities of syslog_printf and syslog_report.
constexpr int SYSLOG_INFORMATION = 1;
constexpr int SYSLOG_ERROR = 2;
constexpr int SYSLOG_WARNING = 3;

// Formats the text (into 1024 characters) and writes it, unchanged, as one information event
// of the source "tarvo" in the Application log, opening the source for it and closing it again.
void nt_tcp_log_event(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Closes this thread's open source, if any, then registers the named one: 1 on success, 0 on
// failure (also for another log type, or when the close fails).
int syslog_open(const char *name, int log_type);

// Formats into this thread's message buffer (2048 characters with the terminator) and writes it
// with the severity; opens "unknown_app" in the Application log when no source is open. Non-zero
// when the event was written.
int syslog_printf(int severity, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Deregisters this thread's open source and forgets it: 1 when none was open, else the result of
// the deregistration.
int syslog_close();

// Creates the source's registry key, writing EventMessageFile and TypesSupported only when the
// key is new, then registers the source as this thread's: 1 when a source was obtained.
int syslog_register(const char *name, int log_type);

// Writes one event (event id 1, category 0, the text as its one string) with the severity's
// event type through this thread's source; 0 for an unknown severity or a failed write.
int syslog_report(int severity, const char *text);
