// The service control manager of the hosts, driven with a small service program.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "host/services.h"
#include "platform/host_state_fixture.h"
#include "platform/last_error.h"

namespace {

namespace fs = std::filesystem;

class ServicesTest : public HostStateTest {
 protected:
  ServicesTest() {
    AddHost("other");
    fs::create_directories(HostDir() / "drives" / "c");
    fs::create_directories(HostDir("other") / "drives" / "c");
    fs::copy_file(TEST_SERVICE, HostDir() / "drives" / "c" / "svc.exe");
    fs::copy_file(TEST_SERVICE, HostDir("other") / "drives" / "c" / "svc.exe");
  }
  ~ServicesTest() override {
    for (SC_HANDLE handle : handles_) CloseServiceHandle(handle);
  }

  SC_HANDLE Keep(SC_HANDLE handle) {
    if (handle) handles_.push_back(handle);
    return handle;
  }

  SC_HANDLE Manager(const char *machine = nullptr) {
    return Keep(OpenSCManager(machine, nullptr, SC_MANAGER_ALL_ACCESS));
  }

  SC_HANDLE Create(SC_HANDLE manager, const char *path = "C:\\svc.exe",
                   const char *name = "Test Service") {
    return Keep(CreateService(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path, nullptr, nullptr,
                              nullptr, nullptr, nullptr));
  }

  bool Start(SC_HANDLE service, std::vector<const char *> args) {
    return StartService(service, static_cast<DWORD>(args.size()), args.data());
  }

  // Waits until the service's state is `state`; the last status seen.
  SERVICE_STATUS AwaitState(SC_HANDLE service, DWORD state) {
    SERVICE_STATUS status{};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != state &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status.dwCurrentState, state);
    return status;
  }

  // The service program's lines, as "key" -> values.
  std::multimap<std::string, std::string> Output(const std::string &host = kLocalHost) {
    std::multimap<std::string, std::string> lines;
    std::ifstream in(HostDir(host) / "test_service.out");
    std::string line;
    while (std::getline(in, line)) {
      size_t space = line.find(' ');
      lines.emplace(line.substr(0, space),
                    space == std::string::npos ? "" : line.substr(space + 1));
    }
    return lines;
  }

 private:
  std::vector<SC_HANDLE> handles_;
};

std::vector<std::string> Values(const std::multimap<std::string, std::string> &lines,
                                const std::string &key) {
  std::vector<std::string> values;
  auto [first, last] = lines.equal_range(key);
  for (auto it = first; it != last; ++it) values.push_back(it->second);
  return values;
}

TEST_F(ServicesTest, StartPassesTheArgumentsAsAnArrayAndStopGoesToTheHandlerThread) {
  SC_HANDLE service = Create(Manager());
  ASSERT_NE(service, nullptr) << GetLastError();
  // Words a shell would split, expand or run arrive as they are.
  ASSERT_TRUE(Start(service, {"wait", "a b", "$(touch x)", "; rm -rf y", "*"})) << GetLastError();
  AwaitState(service, SERVICE_RUNNING);
  EXPECT_FALSE(Start(service, {}));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // The handler has answered by now; the service may already have gone on to stop.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
              status.dwCurrentState == SERVICE_STOPPED)
      << status.dwCurrentState;
  AwaitState(service, SERVICE_STOPPED);

  auto lines = Output();
  EXPECT_EQ(Values(lines, "arg"), (std::vector<std::string>{"Test Service", "wait", "a b",
                                                            "$(touch x)", "; rm -rf y", "*"}));
  EXPECT_EQ(Values(lines, "host"), std::vector<std::string>{kLocalHost});
  ASSERT_EQ(Values(lines, "handler").size(), 1u);
  // The handler runs on the dispatcher's thread, not on the main routine's.
  EXPECT_EQ(Values(lines, "handler"), Values(lines, "dispatcher"));
  EXPECT_NE(Values(lines, "main"), Values(lines, "dispatcher"));

  std::vector<SERVICE_STATUS> log;
  ASSERT_EQ(tarvo::host::ReadServiceStatusLog(nullptr, "test service", &log), ERROR_SUCCESS);
  std::vector<DWORD> states;
  for (const SERVICE_STATUS &s : log) states.push_back(s.dwCurrentState);
  EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  EXPECT_FALSE(fs::exists(HostDir() / "drives" / "c" / "x"));
}

TEST_F(ServicesTest, RefusesWhatTheServiceCannotDo) {
  SC_HANDLE manager = Manager();
  SC_HANDLE service = Create(manager);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(Create(manager), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);
  EXPECT_EQ(Keep(OpenService(manager, "No Such Service", SERVICE_ALL_ACCESS)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(Keep(OpenService(manager, "a\\b", SERVICE_ALL_ACCESS)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // Names ignore case.
  SC_HANDLE query = Keep(OpenService(manager, "TEST SERVICE", SERVICE_QUERY_STATUS));
  ASSERT_NE(query, nullptr);

  SERVICE_STATUS status{};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_FALSE(Start(query, {}));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteService(query));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // A program is named by an absolute path of the host's drives, and must be there.
  for (const char *path : {"C:\\none.exe", "svc.exe"}) {
    SC_HANDLE other = Create(manager, path, path[0] == 'C' ? "Missing" : "Relative");
    ASSERT_NE(other, nullptr) << path;
    EXPECT_FALSE(Start(other, {}));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << path;
  }

  // A process that ends without saying so is stopped for the manager.
  ASSERT_TRUE(Start(service, {"crash"}));
  status = AwaitState(service, SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_PROCESS_ABORTED);
}

TEST_F(ServicesTest, ARunningServiceMarkedForDeletionGoesWhenItStops) {
  SC_HANDLE manager = Manager();
  SC_HANDLE service = Create(manager);
  ASSERT_TRUE(Start(service, {"wait"}));
  AwaitState(service, SERVICE_RUNNING);
  ASSERT_TRUE(DeleteService(service));
  EXPECT_FALSE(DeleteService(service));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(Create(manager), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(Start(service, {}));
  EXPECT_NE(Keep(OpenService(manager, "Test Service", SERVICE_ALL_ACCESS)), nullptr);

  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Keep(OpenService(manager, "Test Service", SERVICE_QUERY_STATUS)) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Keep(OpenService(manager, "Test Service", SERVICE_QUERY_STATUS)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // A stopped service goes at once.
  SC_HANDLE again = Create(manager);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(DeleteService(again));
  EXPECT_EQ(Keep(OpenService(manager, "Test Service", SERVICE_QUERY_STATUS)), nullptr);
}

// A program on another host's drive runs as a process of that host.
TEST_F(ServicesTest, AServiceOfAnotherHostRunsThere) {
  SC_HANDLE service = Create(Manager("\\\\other"));
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(Start(service, {"exit"})) << GetLastError();
  AwaitState(service, SERVICE_STOPPED);
  EXPECT_EQ(Values(Output("other"), "host"), std::vector<std::string>{"other"});
  EXPECT_TRUE(Output().empty());
  EXPECT_EQ(Manager("\\\\nowhere"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

TEST_F(ServicesTest, TheDispatcherFailsOutsideTheManager) {
  ScopedEnv no_service("TARVO_SERVICE", nullptr);
  const SERVICE_TABLE_ENTRY table[] = {{"x", [](DWORD, char **) {}}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcher(table));
  EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_EQ(RegisterServiceCtrlHandler("x", [](DWORD) {}), nullptr);
}

}  // namespace
