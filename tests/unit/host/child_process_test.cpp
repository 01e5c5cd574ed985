// Child programs of a host: found by explicit path only, their words passed as they are, and
// never ended by a wait that times out.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/child_process.h"
#include "host/drives.h"
#include "platform/handle.h"
#include "platform/host_state_fixture.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/thread.h"
#include "platform/wait.h"

namespace {

namespace fs = std::filesystem;
namespace tp = tarvo::platform;

class ChildProcessTest : public HostStateTest {
 protected:
  ChildProcessTest() {
    fs::create_directories(C() / "work");
    fs::create_directories(C() / "WINNT" / "system32");
    fs::create_directories(root() / "path");
    fs::copy_file(CHILD_PROBE, C() / "work" / "probe.exe");
    fs::copy_file(CHILD_PROBE, C() / "WINNT" / "system32" / "sysprobe.exe");
    fs::copy_file(CHILD_PROBE, root() / "path" / "pathprobe");
    tp::HKEY key = nullptr;
    tp::RegCreateKeyEx(tp::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                       nullptr, tp::REG_OPTION_NON_VOLATILE, tp::KEY_ALL_ACCESS, nullptr, &key,
                       nullptr);
    tp::RegSetValueEx(key, "SystemRoot", 0, tp::REG_SZ, reinterpret_cast<const BYTE *>("C:\\WINNT"),
                      9);
    tp::RegCloseKey(key);
    SetCurrentDirectory("C:\\work");
  }
  fs::path C() const { return HostDir() / "drives" / "c"; }

  // Starts a command line; the process handle, or null with the last error.
  HANDLE Start(std::string command) {
    STARTUPINFO startup;
    GetStartupInfo(&startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcess(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                       nullptr, &startup, &info)) {
      return nullptr;
    }
    CloseHandle(info.hThread);
    pid_ = static_cast<pid_t>(info.dwProcessId);
    return info.hProcess;
  }

  // Waits for a started program's end; its exit code.
  static DWORD RunToEnd(HANDLE process) {
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    CloseHandle(process);
    return code;
  }

  static std::vector<std::string> Lines(const fs::path &file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  pid_t pid_ = -1;
};

TEST_F(ChildProcessTest, RunsInTheCurrentDirectoryWithItsWordsAsArguments) {
  HANDLE process = Start("probe \"a b\" $(touch x) ;y *");
  ASSERT_NE(process, nullptr) << GetLastError();
  EXPECT_EQ(RunToEnd(process), 0u);
  EXPECT_EQ(Lines(C() / "work" / "probe.out"),
            (std::vector<std::string>{"probe", "a b", "$(touch", "x)", ";y", "*",
                                      fs::canonical(C() / "work").string()}));
  EXPECT_FALSE(fs::exists(C() / "work" / "x"));
}

TEST_F(ChildProcessTest, FindsProgramsOnlyByExplicitPath) {
  // The system directory is looked in after the current directory; the search path never.
  HANDLE process = Start("sysprobe exit=7");
  ASSERT_NE(process, nullptr) << GetLastError();
  EXPECT_EQ(RunToEnd(process), 7u);
  EXPECT_TRUE(fs::exists(C() / "work" / "probe.out"));

  ScopedEnv path("PATH", (root() / "path").c_str());
  EXPECT_EQ(Start("pathprobe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Start((root() / "path" / "pathprobe").string()), nullptr);
  EXPECT_EQ(Start("..\\..\\probe"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
  HANDLE explicit_path = Start("C:\\WINNT\\system32\\sysprobe.exe");
  ASSERT_NE(explicit_path, nullptr);
  EXPECT_EQ(RunToEnd(explicit_path), 0u);
}

TEST_F(ChildProcessTest, ATimeOutLeavesTheChildRunning) {
  HANDLE process = Start("probe sleep");
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  CloseHandle(process);
  EXPECT_EQ(kill(pid_, 0), 0);
  std::ofstream(C() / "work" / "release") << "";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (kill(pid_, 0) == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The child is this process's own; once ended it is reaped here.
    waitpid(pid_, nullptr, WNOHANG);
  }
  EXPECT_NE(kill(pid_, 0), 0);
}

}  // namespace
