// One run of the installer service: install the package on this host or remove it.
#pragma once

#include "platform/win_types.h"

// The start arguments: argv[0] the service name; "remove" and a kind (argc 3) for an
// uninstall; a mode word, a drive "X:" and a target directory (argc 4 or more) for an install.
void RunInstallerWork(DWORD argc, char **argv);

void InstallPackage(DWORD argc, char **argv);

// kind "all" (any case) removes the Home tree too; anything else only the programs.
void UninstallPackage(const char *kind);

// The work in progress is never interrupted.
void StopInstallerWork();

// Runs a command line as a detached child in the current directory and waits for it up to
// timeout_ms (scaled); the child is left running after that. One that cannot start is passed
// over.
void RunChildProgram(const char *command_line, DWORD timeout_ms);
