// The installer's console side: its command line, the -install and -remove commands and
// the debug run in a console.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

// Examines the arguments from the last to the first and acts on the switches; returns only
// when none ended the program, after which the caller hands over to the dispatcher.
void ParseCommandLine(int argc, char **argv);

// Prints the dispatcher's banner and starts the service dispatcher; logs a failure.
void RunServiceDispatcher();

// The -install and -remove commands; false when the service could not be created, or found or
// deleted (a service installed but not started, or not stopped before its deletion, is true).
bool InstallService();
bool RemoveService();

// Runs the work in the console with the program's arguments as start arguments, the debug
// switches left out.
void DebugService(int argc, char **argv);
BOOL ConsoleCtrlHandler(DWORD control_type);

// "<system text> (0x<code>)" for the last error, or empty when there is no text or it does
// not fit (size 256 in the programs).
char *GetLastErrorText(char *buffer, size_t size);
