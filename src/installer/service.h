// The installer as a service: its main routine and its control handler.
#pragma once

#include "platform/win_types.h"

void InstallerServiceMain(DWORD argc, char **argv);
void InstallerCtrlHandler(DWORD control);
