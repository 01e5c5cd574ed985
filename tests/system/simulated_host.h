// Simulated hosts for the installer's tests: each test gets its own host-state root with a
// local host "testhost" laid out as a Windows host with the package's files on its drives, and
// runs tarvois there through the host's service control manager.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/services.h"
#include "platform/eventlog.h"
#include "platform/host_state_fixture.h"
#include "support/child_process.h"

// One run of a stand-in, as it logged itself.
struct StandinRun {
  std::string program;
  std::string directory;
  std::vector<std::string> args;

  bool operator==(const StandinRun &) const = default;
};

void PrintTo(const StandinRun &run, std::ostream *out);
void PrintTo(const SERVICE_STATUS &status, std::ostream *out);

class SimulatedHostTest : public HostStateTest {
 public:
  SimulatedHostTest();
  ~SimulatedHostTest() override;

  // The real directory of a Windows path of the local host ("C:\WINNT" and so on).
  std::filesystem::path Real(const std::string &windows,
                             const std::string &host = kLocalHost) const;

  // Lays out a host (the local one unless named): drives C and D, SystemRoot C:\WINNT with its
  // system32 (and regsvr32 there), atl.dll there when atl_loadable.
  void ProvisionHost(bool atl_loadable = false, const std::string &host = kLocalHost);
  // Puts atl.dl_ and the named archives ("bin", "min", "src") on drive D, over any there.
  void PlaceArchives(const std::vector<std::string> &modes = {"bin", "min", "src"});
  // Copies tarvois to C:\tarvois.exe, where the wizard puts it.
  void PlaceInstaller();

  // Creates the service "TARVO Installer" for C:\tarvois.exe, starts it with the arguments
  // and waits until it has stopped; its last status.
  SERVICE_STATUS RunService(const std::vector<std::string> &args);
  // Starts the service and returns once it has been started (not waiting for its end).
  void StartService(const std::vector<std::string> &args);
  // Waits for the service started here (else the one that exists) to stop.
  SERVICE_STATUS WaitForStop();

  // Runs tarvois with the arguments as a console program of the local host and waits for it.
  test_support::ChildProcess::Result RunInConsole(const std::vector<std::string> &args) const;

  // The local host's Application log.
  std::vector<tarvo::platform::EventRecord> Events() const;

  std::vector<StandinRun> StandinRuns() const;
  // The programs of the stand-in runs, in order.
  std::vector<std::string> StandinPrograms() const;

  // A value of HKLM\<key> of the local host: type and raw bytes; nullopt when missing.
  struct Value {
    DWORD type;
    std::string data;
    bool operator==(const Value &) const = default;
  };
  std::optional<Value> ReadValue(const std::string &key, const char *name,
                                 const std::string &host = kLocalHost) const;
  void WriteString(const std::string &key, const char *name, const std::string &text,
                   const std::string &host = kLocalHost);
  void DeleteValue(const std::string &key, const char *name, const std::string &host = kLocalHost);

  static Value Sz(const std::string &text) { return {1, text + '\0'}; }
  static Value Dword(uint32_t number) {
    return {4, std::string(reinterpret_cast<const char *>(&number), 4)};
  }

  bool KeyExists(const std::string &key, const std::string &host = kLocalHost) const;
  bool ServiceExists(const char *name) const;
  bool Exists(const std::string &windows, const std::string &host = kLocalHost) const;
  void WriteFile(const std::string &windows, const std::string &content = "x",
                 const std::string &host = kLocalHost);

  static constexpr const char *kServiceName = "TARVO Installer";
  static constexpr const char *kPackageKey = "SOFTWARE\\TARVO";
  static constexpr const char *kCurrentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  static constexpr const char *kLibraries[] = {"tarvo_tcp.dll", "tarvo_tcpd.dll", "ptarvo_tcp.dll",
                                               "ptarvo_tcpd.dll"};

 private:
  ScopedEnv scale_env_;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};
