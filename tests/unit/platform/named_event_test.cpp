/*
 * Drives named events through create, open, signal and close, and checks how a name maps to a file
 * under the host's objects directory. The fixture points TARVO_ROOT and TARVO_HOST at a fresh
 * temporary tree, so these must be set before the first event call. Several tests fork: a child
 * works on the same name as its parent and reports through its exit status, since a failed
 * expectation in the child would not reach the parent's test result. The cases cover lifetime, odd
 * names, waits across processes and files left by dead processes.
 */
#include "platform/named_event.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/thread.h"
#include "platform/wait.h"

namespace {

// Every test gets a host state tree of its own.
class NamedEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; root_ takes the finished name
    // afterwards.
    char pattern[] = "/tmp/tarvo-named-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("TARVO_ROOT", root_.c_str(), 1);
    // Mixed case on purpose: Objects() looks under "node1", so the host name has to be folded to
    // lower case on its way to the path.
    setenv("TARVO_HOST", "Node1", 1);
  }
  void TearDown() override {
    std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    unsetenv("TARVO_ROOT");
    unsetenv("TARVO_HOST");
  }

  std::string Objects() const { return root_ + "/hosts/node1/objects"; }

  // Runs `child` in a forked process and returns its exit status.
  template <typename Child>
  static int InChild(Child child, HANDLE release_after_fork = nullptr) {
    pid_t pid = fork();
    // _exit skips the exit handlers and stdio buffers inherited from the test runner, which would
    // otherwise run or be flushed twice.
    if (pid == 0) _exit(child());
    if (release_after_fork) SetEvent(release_after_fork);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 100, which differs from the codes 0, 2 and 3 that the
    // children here return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
  }

  std::string root_;
};

TEST_F(NamedEvent, OpenOrCreateReportsThatItExisted) {
  HANDLE first = CreateEvent(nullptr, TRUE, FALSE, "job1.MPIEvent");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asks for an auto-reset, signalled event, the opposite of the first call. Both wishes must be
  // ignored because the object already exists.
  HANDLE second = CreateEvent(nullptr, FALSE, TRUE, "job1.MPIEvent");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT) << "the creator's state holds";
  SetEvent(second);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "the creator made it manual";

  HANDLE opened = OpenEvent(EVENT_ALL_ACCESS, FALSE, "job1.MPIEvent");
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, "job2.MPIEvent"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(opened);
  CloseHandle(second);

  // The name lives while a handle is open, and goes with the last one.
  CloseHandle(CreateEvent(nullptr, TRUE, FALSE, "job1.MPIEvent"));
  // Reads the error of the CreateEvent nested in the line above, so a successful CloseHandle has
  // to leave the last error alone.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(first);
  HANDLE again = CreateEvent(nullptr, TRUE, FALSE, "job1.MPIEvent");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

TEST_F(NamedEvent, NamesStayInTheirDirectory) {
  const char *names[] = {"..", "../escape", "a/b", "..\\..\\x", "x/../../../tmp/y", "/abs"};
  for (const char *name : names) {
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, name);
    ASSERT_NE(event, nullptr) << name;
    std::string path = tarvo::platform::NamedEventPath(name);
    // rfind with position 0 is a prefix test: the path must begin with the objects directory.
    ASSERT_EQ(path.rfind(Objects() + "/", 0), 0u) << path;
    // The search starts just behind the separator, so a further slash would mean the name had made
    // a level of its own.
    EXPECT_EQ(path.find('/', Objects().size() + 1), std::string::npos) << path;
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    CloseHandle(event);
  }
  // Nothing was made beside the host directory.
  DIR *dir = opendir(root_.c_str());
  int entries = 0;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") {
      EXPECT_EQ(name, "hosts");
      ++entries;
    }
  }
  closedir(dir);
  EXPECT_EQ(entries, 1);
}

TEST_F(NamedEvent, RefusesBadNamesAndHosts) {
  EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, ""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, std::string(300, 'n').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // The host is changed between calls in one process, so its name must be taken from the
  // environment at the call and not kept from an earlier one.
  for (const char *host : {"../up", "a/b", ".."}) {
    setenv("TARVO_HOST", host, 1);
    EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "job"), nullptr) << host;
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND) << host;
  }
}

TEST_F(NamedEvent, SeenAcrossTwoProcesses) {
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, "job3.go");
  // Auto-reset, although the child asks for manual reset below; the second wait at the end shows
  // that the creator's choice holds there too.
  HANDLE failed = CreateEvent(nullptr, FALSE, FALSE, "job3.MPIEvent");
  int status = InChild(
      [] {
        HANDLE event = CreateEvent(nullptr, TRUE, FALSE, "job3.MPIEvent");
        // The codes tell the failing step: 2 for the shared event, 3 for the start signal.
        if (event == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 2;
        HANDLE start = OpenEvent(SYNCHRONIZE, FALSE, "job3.go");
        if (start == nullptr || WaitForSingleObject(start, 10000) != WAIT_OBJECT_0) return 3;
        SetEvent(event);
        return 0;
      },
      go);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(WaitForSingleObject(failed, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(failed, 0), WAIT_TIMEOUT) << "auto-reset across processes";
  CloseHandle(go);
  CloseHandle(failed);
}

TEST_F(NamedEvent, WaitOverSeveralHandlesSeesAnotherProcessSet) {
  // The first handle is unnamed and stays unsignalled, so the wait must return index 1 for the
  // named one.
  HANDLE handles[] = {CreateEvent(nullptr, TRUE, FALSE, nullptr),
                      CreateEvent(nullptr, TRUE, FALSE, "job4.MPIEvent")};
  pid_t pid = fork();
  if (pid == 0) {
    HANDLE event = OpenEvent(EVENT_MODIFY_STATE, FALSE, "job4.MPIEvent");
    // Gives the parent time to enter its wait, so that the set has to wake a sleeping waiter.
    Sleep(50);
    _exit(event != nullptr && SetEvent(event) ? 0 : 2);
  }
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 10000), 1u);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (HANDLE h : handles) CloseHandle(h);
}

TEST_F(NamedEvent, AFileLeftByADeadProcessIsGone) {
  // The child ends without closing its handle, which leaves the file in place with no process
  // holding the event.
  EXPECT_EQ(InChild([] { return CreateEvent(nullptr, TRUE, TRUE, "job5.MPIEvent") ? 0 : 2; }), 0);
  struct stat info;
  EXPECT_EQ(stat(tarvo::platform::NamedEventPath("job5.MPIEvent").c_str(), &info), 0)
      << "left behind";
  EXPECT_EQ(OpenEvent(SYNCHRONIZE, FALSE, "job5.MPIEvent"), nullptr);
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, "job5.MPIEvent");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The dead process had created its event signalled, so a timeout proves that no state was taken
  // over.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "a fresh event, not the old one";
  CloseHandle(event);
}

}  // namespace
