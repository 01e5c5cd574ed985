// The installer service's values of the package key HKLM\SOFTWARE\TARVO, and where the host
// keeps Windows.
#pragma once

#include <string>

inline constexpr const char *kPackageKey = "SOFTWARE\\TARVO";

// Writes the default value "Installed" (REG_SZ, 10 bytes with its NUL), or deletes it.
// Failures are ignored.
void SetInstalledFlag(bool installed);

// Writes "ISFinished" as the REG_DWORD 1. Failures are ignored.
void SetFinishedFlag();

// Reads the value Home (at most 259 characters); false without the key or the value.
bool ReadHomeValue(std::string *home);

// The outermost directory that the install made for its target ("Created Directory"),
// empty when it made none or nothing is recorded.
std::string ReadCreatedDirectory();
void WriteCreatedDirectory(const std::string &directory);

// The local SystemRoot (read into 260 bytes) and its drive letter.
bool GetSystemRootDir(char *drive, std::string *path);
