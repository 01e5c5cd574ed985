// The names the installer service shares with the setup wizard.
#pragma once

#include "platform/win_types.h"

// The service's name, also its event-log source.
inline constexpr const char *kInstallerServiceName = "TARVO Installer";
// The display name; it begins with the service name.
inline constexpr const char *InstallerDisplayName = "TARVO Installer Service";

inline constexpr int kInstallerVersionMajor = 1;
inline constexpr int kInstallerVersionMinor = 0;

// What an install unpacks: the binaries only, plus libraries and include files, plus the
// sources. The start words are "bin", "min" and "src".
enum SourceMode { kSourceBinaries = 0, kSourceMinimal = 1, kSourceFull = 2 };
