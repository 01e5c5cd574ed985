// The installer service's values of the package key HKLM\SOFTWARE\TARVO, and where the host
// keeps Windows.
#pragma once

#include <string>
#include <vector>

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

// What the last install laid down in its directory ("Installed Entries", REG_MULTI_SZ: the
// directory, then each entry relative to it). An entry is the outermost one the install made
// there: a directory it made stands for its whole tree.
struct InstallRecord {
  std::string directory;
  std::vector<std::string> entries;
};
bool ReadInstallRecord(InstallRecord *record);
void WriteInstallRecord(const InstallRecord &record);

// The local SystemRoot (read into 260 bytes) and its drive letter.
bool GetSystemRootDir(char *drive, std::string *path);
