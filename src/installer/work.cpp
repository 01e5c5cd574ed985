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
#include "installer/archives.h"
#include "installer/command_line.h"
#include "installer/directories.h"
#include "installer/install_record.h"
#include "installer/names.h"
#include "installer/package_key.h"
#include "installer/refusals.h"
#include "installer/reports.h"
#include "platform/eventlog.h"
#include "platform/handle.h"
#include "platform/wait.h"

namespace {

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

// A refusal or failure, told to whoever ran the work.
void Tell(const std::string &line) {
  ReportNotice(tarvo::platform::EVENTLOG_ERROR_TYPE, line.c_str());
}

// A failed step's text: the path, what could not be done with it, and the system's reason.
std::string Failed(const std::string &path, const char *what) {
  char reason[256];
  GetLastErrorText(reason, sizeof reason);
  std::string text = "'" + path + "' " + what;
  if (reason[0]) text += " - " + std::string(reason);
  return text;
}

// ATL, the archives and the sibling servers' registration, in the target (current); the
// failure of the first step that fails, empty when none did.
std::string UnpackAndRegister(int mode, const std::string &drive, const std::string &target,
                              const std::string &system_directory) {
  HMODULE atl = LoadLibrary("atl");
  if (atl) {
    FreeLibrary(atl);
    DeleteFile(Joined(drive, "atl.dl_").c_str());
  } else {
    MoveFileEx(Joined(drive, "atl.dl_").c_str(), Joined(system_directory, "atl.dll").c_str(),
               MOVEFILE_COPY_ALLOWED);
    char remembered[MAX_PATH];
    GetCurrentDirectory(sizeof remembered, remembered);
    if (!SetCurrentDirectory(system_directory.c_str())) {
      return Failed(system_directory, "could not be entered");
    }
    RunChildProgram("regsvr32 /s atl.dll", kRegsvrTimeoutMs);
    SetCurrentDirectory(remembered);
  }

  for (const Archive &archive : kArchives) {
    if (mode < archive.from_mode) continue;
    if (!MoveArchive(drive, target, archive)) {
      return Failed(Joined(drive, archive.file), "could not be moved into it");
    }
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

  if (!SetCurrentDirectory("bin")) return Failed(Joined(target, "bin"), "could not be entered");
  for (const char *command : kRegisterSiblings) RunChildProgram(command, kSiblingTimeoutMs);
  return "";
}

// The install once its checks have passed; the failure of the first step that fails, empty
// when none did. Only an install that gets through records itself.
std::string InstallSteps(int mode, const std::string &drive, const std::string &target,
                         const std::string &system_directory) {
  std::string created;
  if (!CreateDirectoryPath(target.c_str(), &created)) return Failed(target, "could not be made");
  if (!SetCurrentDirectory(target.c_str())) return Failed(target, "could not be entered");
  InstallRecording recording(target, created);
  std::string failure = UnpackAndRegister(mode, drive, target, system_directory);
  if (failure.empty()) recording.Write();
  return failure;
}

// Home, when the package key holds one that an uninstall may work on. A refused one is told, a
// missing one only when tell_missing: an install's first pass finds none on a new host.
bool TakeHome(const std::string &system_directory, bool tell_missing, std::string *home) {
  if (!ReadHomeValue(home)) {
    if (tell_missing) {
      Tell(std::string("Uninstall refused: HKEY_LOCAL_MACHINE\\") + kPackageKey +
           " holds no Home value");
    }
    return false;
  }
  std::string refusal = HomeRefusal(*home, system_directory);
  if (!refusal.empty()) Tell(refusal);
  return refusal.empty();
}

void DeleteSiblingPrograms() {
  for (const char *command : kUnregisterSiblings) RunChildProgram(command, kSiblingTimeoutMs);
  if (!DeleteFile(kSetupProgram)) MoveFileEx(kSetupProgram, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  for (const char *program : kSiblingPrograms) DeleteFile(program);
  tarvo::host::SleepScaled(kLastSiblingDelayMs);
  DeleteFile(kLastSibling);
}

// The uninstall of the package in home, which has passed its checks.
void RemovePackage(const std::string &system_directory, const std::string &home, const char *kind) {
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

// Everything the start arguments name is checked before anything on the host changes: a
// refused install leaves the host as it was. Past the checks, a failed step ends the install
// with what came before it left in place.
void InstallPackage(DWORD argc, char **argv) {
  if (argc < 4) {
    // A start without arguments, as -install makes, asks for nothing.
    if (argc > 1) Tell(StartArgumentsRefusal(argc, argv));
    return;
  }
  std::string drive = argv[2], target = argv[3];
  std::string system_directory = SystemDirectory();
  std::string refusal = system_directory.empty()
                            ? SystemRootRefusal("Install")
                            : InstallRefusal(argv[1], drive, target, system_directory);
  if (!refusal.empty()) {
    Tell(refusal);
    return;
  }
  SetInstalledFlag(false);
  std::string home;
  if (TakeHome(system_directory, false, &home)) RemovePackage(system_directory, home, "minimal");
  std::string failure = InstallSteps(ModeOfWord(argv[1]), drive, target, system_directory);
  if (!failure.empty()) Tell("Install into '" + target + "' failed: " + failure);
  SetInstalledFlag(failure.empty());
}

// Nothing changes unless SystemRoot and Home are there and Home passes its checks.
void UninstallPackage(const char *kind) {
  std::string system_directory = SystemDirectory();
  if (system_directory.empty()) {
    Tell(SystemRootRefusal("Uninstall"));
    return;
  }
  std::string home;
  if (!TakeHome(system_directory, true, &home)) return;
  SetInstalledFlag(false);
  RemovePackage(system_directory, home, kind);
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
