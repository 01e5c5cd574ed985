#include "installer/command_line.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/error_text.h"
#include "host/scaled_time.h"
#include "host/services.h"
#include "installer/names.h"
#include "installer/reports.h"
#include "installer/service.h"
#include "installer/work.h"
#include "platform/environment.h"
#include "platform/last_error.h"

namespace {

constexpr const char *kNotice = "Part of the TARVO message-passing package.";

// Looks at the first letter only, so 'd' matches "-d", "-D" and "-debug" alike. The letter must be
// given in lower case: 'd' - 'a' + 'A' is 'D'.
bool IsSwitch(const char *arg, char letter) {
  return arg[0] == '-' && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

// The dispatcher reads entries up to the null pair, which must stay last.
const SERVICE_TABLE_ENTRY kServiceTable[] = {
    {kInstallerServiceName, InstallerServiceMain},
    {nullptr, nullptr},
};

}  // namespace

char *GetLastErrorText(char *buffer, size_t size) {
  char text[512];
  DWORD length = FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                               GetLastError(), 0, text, sizeof text, nullptr);
  if (length == 0 || size < static_cast<size_t>(length) + 14) {
    if (size) buffer[0] = '\0';
    return buffer;
  }
  // The text without its CR LF; the check above leaves room for it.
  std::snprintf(buffer, size, "%.*s (0x%x)", static_cast<int>(length - 2), text,
                static_cast<unsigned>(GetLastError()));
  return buffer;
}

bool InstallService() {
  char error[256];
  char path[512];
  DWORD length = GetModuleFileName(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    std::printf("Unable to install %s - %s\n", InstallerDisplayName,
                GetLastErrorText(error, sizeof error));
    return false;
  }
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    std::printf("OpenSCManager failed - %s\n", GetLastErrorText(error, sizeof error));
    return false;
  }
  SC_HANDLE service =
      CreateService(manager, kInstallerServiceName, InstallerDisplayName, SERVICE_ALL_ACCESS,
                    SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path,
                    nullptr, nullptr, "", nullptr, nullptr);
  bool created = service != nullptr;
  if (!created) {
    std::printf("CreateService failed - %s\n", GetLastErrorText(error, sizeof error));
  } else {
    if (StartService(service, 0, nullptr)) {
      std::printf("%s installed.\n", InstallerDisplayName);
    } else {
      std::printf("%s installed, but failed to start.\n", InstallerDisplayName);
    }
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return created;
}

bool RemoveService() {
  char error[256];
  SC_HANDLE manager = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    std::printf("OpenSCManager failed - %s\n", GetLastErrorText(error, sizeof error));
    return false;
  }
  SC_HANDLE service = OpenService(manager, kInstallerServiceName, SERVICE_ALL_ACCESS);
  if (!service) {
    std::printf("OpenService failed - %s\n", GetLastErrorText(error, sizeof error));
    CloseServiceHandle(manager);
    return false;
  }
  SERVICE_STATUS status{};
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    std::printf("Stopping %s.", InstallerDisplayName);
    std::fflush(stdout);
    tarvo::host::SleepScaled(1000);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOP_PENDING) {
      std::printf(".");
      std::fflush(stdout);
      tarvo::host::SleepScaled(250);
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
      std::printf("\n%s stopped.\n", InstallerDisplayName);
    } else {
      std::printf("\n%s failed to stop.\n", InstallerDisplayName);
    }
  }
  bool deleted = DeleteService(service);
  if (deleted) {
    std::printf("%s removed.\n", InstallerDisplayName);
  } else {
    std::printf("DeleteService failed - %s\n", GetLastErrorText(error, sizeof error));
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return deleted;
}

BOOL ConsoleCtrlHandler(DWORD control_type) {
  // FALSE passes other events on to the next handler; TRUE below keeps the default handler from
  // ending the process.
  if (control_type != CTRL_C_EVENT && control_type != CTRL_BREAK_EVENT) return FALSE;
  std::printf("Stopping %s.\n", InstallerDisplayName);
  std::fflush(stdout);
  StopInstallerWork();
  return TRUE;
}

void DebugService(int argc, char **argv) {
  // Must come before the work starts: in debug mode status reports and event-log entries are
  // skipped, and this run has no status handle to report with.
  SetDebugMode();
  std::printf("Debugging %s.\n", InstallerDisplayName);
  std::fflush(stdout);
  SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
  // The start arguments are the program's own without the debug switch, so that they stand
  // where a service start would put them.
  std::vector<char *> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && IsSwitch(argv[i], 'd')) continue;
    args.push_back(argv[i]);
  }
  // Ends the array with a null as argv does, and the count leaves it out: "tarvois -d bin" gives
  // {"tarvois", "bin", null} and a count of 2.
  args.push_back(nullptr);
  RunInstallerWork(static_cast<DWORD>(args.size() - 1), args.data());
}

void ParseCommandLine(int argc, char **argv) {
  for (int i = argc - 1; i >= 1; --i) {
    const char *arg = argv[i];
    // A command that failed says so in its exit code too.
    if (strcasecmp(arg, "-install") == 0) std::exit(InstallService() ? 0 : 1);
    if (strcasecmp(arg, "-remove") == 0) std::exit(RemoveService() ? 0 : 1);
    if (IsSwitch(arg, 'd')) {
      DebugService(argc, argv);
    } else if (IsSwitch(arg, 'v')) {
      std::fprintf(stderr, "\nTARVO Installer Service for Windows NT, version %d.%d\n%s\n",
                   kInstallerVersionMajor, kInstallerVersionMinor, kNotice);
      std::exit(0);
    } else if (arg[0] == '-') {
      std::fprintf(stderr, "TARVO Installer Service used only by the setup utility.\n");
    }
  }
}

void RunServiceDispatcher() {
  std::printf("\nStartServiceCtrlDispatcher being called.\n");
  std::printf("This may take several seconds.  Please wait.\n");
  // Flushed now because the next call can hold this thread for a long time.
  std::fflush(stdout);
  if (!StartServiceCtrlDispatcher(kServiceTable)) {
    LogErrorEvent("StartServiceCtrlDispatcher failed.");
  }
}
