// What the installer's work must find before it changes anything on the host. Each check
// gives the one line that names the value and why the work cannot go on, or an empty text
// when it may.
#pragma once

#include <string>

#include "platform/win_types.h"

// "bin", "min" or "src" (any case) as its SourceMode; -1 for any other word.
int ModeOfWord(const char *word);

// Start arguments that are neither an install (a mode, a drive, a directory) nor an uninstall
// ("remove" and a kind); argv[0] is the service's name.
std::string StartArgumentsRefusal(DWORD argc, char **argv);

// SystemRoot could not be read, so the work named ("Install", "Uninstall") cannot tell the
// system directory from the directories it may work in.
std::string SystemRootRefusal(const char *work);

// An install of the mode word's archives from the drive into the target, in this order: the
// word, the drive, the target's path (on a drive that is there, through plain directories),
// the system directory (known), every archive the mode unpacks.
std::string InstallRefusal(const char *mode_word, const std::string &drive,
                           const std::string &target, const std::string &system_directory);

// Home as an uninstall takes it: a plain install directory, outside the system directory,
// reached through no link.
std::string HomeRefusal(const std::string &home, const std::string &system_directory);
