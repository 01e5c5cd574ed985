#include "installer/work.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "host/child_process.h"
#include "host/drives.h"
#include "host/files.h"
#include "host/scaled_time.h"
#include "host/services.h"
#include "host/system_directory.h"
#include "installer/directories.h"
#include "installer/install_record.h"
#include "installer/names.h"
#include "installer/package_key.h"
#include "installer/reports.h"
#include "platform/eventlog.h"
#include "platform/handle.h"
#include "platform/wait.h"

namespace {

// The archives in the order they unpack, each from the mode that first needs it.
struct Archive {
  const char *file;
  DWORD timeout_ms;
  int from_mode;
  bool holds_libraries;  // unpacks lib with the library builds
};

constexpr Archive kArchives[] = {
    {"tarvo.nt.bin.1.0.exe", 20000, kSourceBinaries, true},
    {"tarvo.nt.min.1.0.exe", 20000, kSourceMinimal, false},
    {"tarvo.nt.src.1.0.exe", 120000, kSourceFull, false},
};

constexpr const char *kLibraryFiles[] = {"tarvo_tcp.dll", "tarvo_tcpd.dll", "ptarvo_tcp.dll",
                                         "ptarvo_tcpd.dll"};

constexpr DWORD kSiblingTimeoutMs = 10000;
constexpr DWORD kRegsvrTimeoutMs = 20000;
// The launch server's program goes last, once its un-registration has let go of it.
constexpr DWORD kLastSiblingDelayMs = 250;

constexpr const char *kRegisterSiblings[] = {"Drosk -RegServer", "Malvet -RegServer",
                                             "Ulvek -Service"};
constexpr const char *kUnregisterSiblings[] = {"Ulvek -UnRegServer", "Drosk -UnRegServer",
                                               "Malvet -UnRegServer"};
constexpr const char *kSiblingPrograms[] = {"Drosk.exe", "Malvet.exe", "Zendro.exe", "Ornib.exe"};
constexpr const char *kSetupProgram = "Setup.exe";
constexpr const char *kLastSibling = "Ulvek.exe";

bool Equals(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

std::string Joined(const std::string &directory, const char *name) {
  char path[MAX_PATH * 2];
  std::snprintf(path, sizeof path, "%s\\%s", directory.c_str(), name);
  return path;
}

// Moves an archive from the drive into the target, an existing copy replaced.
bool MoveArchive(const std::string &drive, const std::string &target, const Archive &archive) {
  return MoveFileEx(Joined(drive, archive.file).c_str(), Joined(target, archive.file).c_str(),
                    MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
}

void RunArchive(const Archive &archive) {
  std::string command = std::string(archive.file) + " /Y";
  RunChildProgram(command.c_str(), archive.timeout_ms);
}

// The system directory, empty when SystemRoot cannot be read.
std::string SystemDirectory() {
  char system_drive = 0;
  std::string system_root;
  if (!GetSystemRootDir(&system_drive, &system_root)) return "";
  return tarvo::host::SystemDirectoryOf(system_root);
}

// Both come from the start arguments: nothing outside a plain install directory and a plain
// drive is touched. A refusal is told, and the install goes no further.
bool TakesStartArguments(const std::string &drive, const std::string &target,
                         const std::string &system_directory) {
  std::string refusal;
  if (!tarvo::host::IsDriveName(drive)) {
    refusal = "Archive drive '" + drive + "' refused: it is not a drive letter and a colon";
  } else if (const char *why = InstallPathRefusal(target, system_directory)) {
    refusal = "Install directory '" + target + "' refused: " + why;
  } else {
    return true;
  }
  ReportNotice(tarvo::platform::EVENTLOG_ERROR_TYPE, refusal.c_str());
  return false;
}

// The steps up to the sibling servers' registration; false at the first that fails.
bool InstallSteps(int mode, const std::string &drive, const std::string &target) {
  // SystemRoot comes first, so that the target is checked against the system directory before
  // anything is made. Without it the target is still made, as the install's order has it, and
  // the install fails after that.
  std::string system_directory = SystemDirectory();
  if (!TakesStartArguments(drive, target, system_directory)) return false;
  std::string created;
  if (!CreateDirectoryPath(target.c_str(), &created) || !SetCurrentDirectory(target.c_str())) {
    return false;
  }
  InstallRecording recording(target, created);
  if (system_directory.empty()) return false;

  HMODULE atl = LoadLibrary("atl");
  if (atl) {
    FreeLibrary(atl);
    DeleteFile(Joined(drive, "atl.dl_").c_str());
  } else {
    MoveFileEx(Joined(drive, "atl.dl_").c_str(), Joined(system_directory, "atl.dll").c_str(),
               MOVEFILE_COPY_ALLOWED);
    char remembered[MAX_PATH];
    GetCurrentDirectory(sizeof remembered, remembered);
    if (!SetCurrentDirectory(system_directory.c_str())) return false;
    RunChildProgram("regsvr32 /s atl.dll", kRegsvrTimeoutMs);
    SetCurrentDirectory(remembered);
  }

  for (const Archive &archive : kArchives) {
    if (mode < archive.from_mode) continue;
    if (!MoveArchive(drive, target, archive)) return false;
    RunArchive(archive);
    if (archive.holds_libraries && SetCurrentDirectory("lib")) {
      for (const char *library : kLibraryFiles) {
        MoveFileEx(library, Joined(system_directory, library).c_str(),
                   MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING);
      }
    }
    SetCurrentDirectory(target.c_str());
    DeleteFile(archive.file);
  }

  if (!SetCurrentDirectory("bin")) return false;
  for (const char *command : kRegisterSiblings) RunChildProgram(command, kSiblingTimeoutMs);
  return true;
}

void DeleteSiblingPrograms() {
  for (const char *command : kUnregisterSiblings) RunChildProgram(command, kSiblingTimeoutMs);
  if (!DeleteFile(kSetupProgram)) MoveFileEx(kSetupProgram, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  for (const char *program : kSiblingPrograms) DeleteFile(program);
  tarvo::host::SleepScaled(kLastSiblingDelayMs);
  DeleteFile(kLastSibling);
}

}  // namespace

void StopInstallerWork() {}

void RunChildProgram(const char *command_line, DWORD timeout_ms) {
  std::string command = command_line;
  STARTUPINFO startup;
  GetStartupInfo(&startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcess(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                     nullptr, &startup, &process)) {
    return;
  }
  WaitForSingleObject(process.hProcess, tarvo::host::ScaledTime(timeout_ms));
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

void InstallPackage(DWORD argc, char **argv) {
  if (argc < 4) return;
  UninstallPackage("minimal");
  int mode = Equals(argv[1], "src")   ? kSourceFull
             : Equals(argv[1], "min") ? kSourceMinimal
                                      : kSourceBinaries;
  SetInstalledFlag(InstallSteps(mode, argv[2], argv[3]));
}

void UninstallPackage(const char *kind) {
  std::string system_directory = SystemDirectory();
  SetInstalledFlag(false);

  std::string home;
  if (!ReadHomeValue(&home)) return;
  // Home decides what is deleted: it must be a plain install directory, not the system
  // directory or one that holds it (so that must be known), reached without passing through
  // a link.
  if (system_directory.empty() || !IsAcceptableInstallPath(home, system_directory) ||
      PathHasLink(home)) {
    return;
  }

  if (SetCurrentDirectory(system_directory.c_str())) {
    for (const char *library : kLibraryFiles) DeleteFile(library);
  }
  if (!SetCurrentDirectory(home.c_str())) return;
  if (SetCurrentDirectory("bin")) {
    DeleteSiblingPrograms();
    SetCurrentDirectory(home.c_str());
  }
  if (!Equals(kind, "all")) return;
  SetCurrentDirectory(system_directory.c_str());
  // The whole tree goes only where the install made it: a directory that was there before
  // keeps all but what the install put in it.
  if (InstallMadeHome(home)) {
    DeleteDirectoryTree(home.c_str());
    RemoveEmptyParentDirectories(home.c_str(), ReadCreatedDirectory());
  } else {
    std::string kept = RemoveInstalledEntries(home, system_directory);
    ReportNotice(tarvo::platform::EVENTLOG_INFORMATION_TYPE, kept.c_str());
  }
}

void RunInstallerWork(DWORD argc, char **argv) {
  for (int i = 0; i < 3; ++i) {
    if (!ReportServiceStatus(SERVICE_START_PENDING, 0, 3000)) return;
  }
  if (!ReportServiceStatus(SERVICE_RUNNING, 0, 0)) return;
  LogInfoEvent("TARVO Installer service started.");
  if (argc == 3 && Equals(argv[1], "remove")) {
    UninstallPackage(argv[2]);
  } else {
    InstallPackage(argc, argv);
  }
  // A start without arguments (as -install makes) is no run of the wizard's: it leaves no
  // ISFinished for a later poll to take as its own run's end.
  if (argc > 1) SetFinishedFlag();
  LogInfoEvent("TARVO Installer service stopped.");
}
