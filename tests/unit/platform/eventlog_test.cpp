#include "platform/eventlog.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_state_fixture.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace fs = std::filesystem;
using namespace tarvo::platform;

namespace {

// YYYY-MM-DDTHH:MM:SSZ
bool IsUtcTime(const std::string &time) {
  // A '0' stands for any digit and other characters must match as they are. Only the shape is
  // checked, not the ranges of month, day or time.
  const std::string pattern = "0000-00-00T00:00:00Z";
  if (time.size() != pattern.size()) return false;
  for (size_t i = 0; i < time.size(); ++i) {
    bool digit = time[i] >= '0' && time[i] <= '9';
    if (pattern[i] == '0' ? !digit : time[i] != pattern[i]) return false;
  }
  return true;
}

class EventLogTest : public HostStateTest {
 protected:
  // The status is checked here, so a caller that sees an empty list also knows that the read
  // succeeded. A null host means the local one.
  static std::vector<EventRecord> Read(const char *host, const char *log) {
    std::vector<EventRecord> events;
    EXPECT_EQ(ReadEventLogFile(host, log, &events), ERROR_SUCCESS);
    return events;
  }

  static std::string FileText(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Reports one information event with the given strings; TRUE when written.
  static BOOL Report(HANDLE source, std::vector<const char *> strings, DWORD id = 1) {
    // The string count is taken from the vector, so it cannot disagree with the array passed. No
    // user SID or raw data is sent, since both are refused.
    return ReportEvent(source, EVENTLOG_INFORMATION_TYPE, 0, id, nullptr,
                       static_cast<WORD>(strings.size()), 0, strings.data(), nullptr);
  }
};

TEST_F(EventLogTest, EventsReadBackExactly) {
  HANDLE source = RegisterEventSource(nullptr, "Src\tone");
  ASSERT_NE(source, nullptr);
  // The strings hold what could upset a tab-separated line file or a printf-style writer: percent
  // signs, backslashes, line ends, a tab and an empty last string.
  const char *strings[] = {"CreateFile failed: C:\\100%\\%s.txt\n", "two\r\nlines", "a\tb", ""};
  ASSERT_TRUE(
      ReportEvent(source, EVENTLOG_WARNING_TYPE, 3, 0xC0000001, nullptr, 4, 0, strings, nullptr));
  ASSERT_TRUE(ReportEvent(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_TRUE(DeregisterEventSource(source));

  std::vector<EventRecord> events = Read(nullptr, "Application");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(events[0].category, 3);
  // An id with the top bit set must stay unsigned; in the file it stands as decimal 3221225473.
  EXPECT_EQ(events[0].event_id, 0xC0000001u);
  EXPECT_EQ(events[0].source, "Src\tone");
  EXPECT_EQ(events[0].strings, std::vector<std::string>(strings, strings + 4));
  EXPECT_TRUE(IsUtcTime(events[0].time)) << events[0].time;
  EXPECT_EQ(events[1].type, EVENTLOG_ERROR_TYPE);
  // No strings and one empty string must stay distinct. In the file an empty last string leaves a
  // tab before the newline, while an event without strings ends right after its source.
  EXPECT_TRUE(events[1].strings.empty());

  // The file itself, as a later reader without this routine sees it.
  EXPECT_EQ(FileText(HostDir() / "eventlog" / "application.log"),
            events[0].time + "\twarning\t3\t3221225473\tSrc\\tone\t" +
                "CreateFile failed: C:\\\\100%\\\\%s.txt\\n\ttwo\\r\\nlines\ta\\tb\t\n" +
                events[1].time + "\terror\t0\t0\tSrc\\tone\n");
}

TEST_F(EventLogTest, SourceWritesToTheLogItIsRegisteredUnder) {
  HKEY key;
  // The key's place under EventLog\System is what ties the source "Driver" to the System log; no
  // values are needed in it.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                           "SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\Driver", 0, "",
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // "driver" differs from the key in case and must still find it, while "Other" has no key and
  // falls back to Application. The records keep the name as the caller spelled it.
  for (const char *name : {"driver", "Other"}) {
    HANDLE source = RegisterEventSource(nullptr, name);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(Report(source, {name}));
    DeregisterEventSource(source);
  }
  std::vector<EventRecord> system = Read(nullptr, "System"), app = Read(nullptr, "Application");
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0].source, "driver");
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].source, "Other");
}

TEST_F(EventLogTest, RemoteSourcesWriteToTheirHost) {
  // A well-formed name of a host that does not exist gives a network path error, while ".." is
  // refused as a name before any host is looked for.
  EXPECT_EQ(RegisterEventSource("\\\\nodeb", "Src"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  EXPECT_EQ(RegisterEventSource("\\\\..", "Src"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  AddHost("nodeb");
  // The host was added as "nodeb", so the lookup has to ignore case.
  HANDLE source = RegisterEventSource("\\\\NodeB", "Src");
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(Report(source, {"remote"}));
  DeregisterEventSource(source);
  std::vector<EventRecord> remote = Read("\\\\nodeb", "Application");
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].strings, std::vector<std::string>{"remote"});
  // Nothing may leak into the local log. A log that was never written reads as empty, not as an
  // error.
  EXPECT_TRUE(Read(nullptr, "Application").empty());
}

TEST_F(EventLogTest, RefusalsAreReturnedAsWindowsErrors) {
  HANDLE source = RegisterEventSource(nullptr, "Src");
  ASSERT_NE(source, nullptr);
  const char *text[] = {"x"};
  const char *null_string[] = {nullptr};
  int sid = 0;
  // Each row has one thing wrong: the type, a missing string array, a null string in the array, a
  // user SID, or raw data. The raw data pointer is non-null in all rows, so in the last one it is
  // the size of 4 that causes the refusal.
  const struct {
    WORD type, count;
    const char **strings;
    const void *sid;
    DWORD data_size;
    DWORD error;
  } cases[] = {
      {3, 1, text, nullptr, 0, ERROR_INVALID_PARAMETER},
      {EVENTLOG_INFORMATION_TYPE, 1, nullptr, nullptr, 0, ERROR_INVALID_PARAMETER},
      {EVENTLOG_INFORMATION_TYPE, 1, null_string, nullptr, 0, ERROR_INVALID_PARAMETER},
      {EVENTLOG_INFORMATION_TYPE, 1, text, &sid, 0, ERROR_NOT_SUPPORTED},
      {EVENTLOG_INFORMATION_TYPE, 1, text, nullptr, 4, ERROR_NOT_SUPPORTED},
  };
  for (const auto &c : cases) {
    // Cleared for each row, so that the same code left by the row before cannot make this one
    // pass.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReportEvent(source, c.type, 0, 1, c.sid, c.count, c.data_size, c.strings, text));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(DeregisterEventSource(source));
  // The first call ended the handle, so both a second deregistration and a late report must find
  // it invalid.
  EXPECT_FALSE(DeregisterEventSource(source));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(Report(source, {"late"}));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegisterEventSource(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The refused reports must not have left a partial record behind.
  EXPECT_TRUE(Read(nullptr, "Application").empty());
}

TEST_F(EventLogTest, FailureToWriteIsSilentButReturned) {
  // With a plain file where the directory belongs, registering still succeeds and the failure
  // shows only when an event is written.
  BlockHostDir("eventlog");
  HANDLE source = RegisterEventSource(nullptr, "Src");
  ASSERT_NE(source, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  BOOL written = Report(source, {"lost"});
  // Read at once, before the calls below can change it. The expectations also wait until both
  // captures have ended, because a failure message would otherwise go into the captured output.
  DWORD error = GetLastError();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(written);
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
  DeregisterEventSource(source);
}

TEST_F(EventLogTest, CorruptLinesAreReported) {
  // No event has been reported here, so the directory has to be made by hand.
  fs::create_directories(HostDir() / "eventlog");
  // The lines fail in turn for too few fields, an unknown escape, an unknown type, a category that
  // is not a number, and a last line without its newline.
  for (const char *text :
       {"no fields\n", "t\tinformation\t0\t1\tsrc\tbad\\escape\n", "t\tnotice\t0\t1\tsrc\n",
        "t\tinformation\tx\t1\tsrc\n", "t\tinformation\t0\t1\tunterminated"}) {
    // Opening the stream truncates the file, so each text stands alone, and the temporary closes
    // at the end of the statement, so the text is on disk before the read.
    std::ofstream(HostDir() / "eventlog" / "application.log") << text;
    std::vector<EventRecord> events;
    EXPECT_EQ(ReadEventLogFile(nullptr, "Application", &events), ERROR_EVENTLOG_FILE_CORRUPT)
        << text;
  }
}

// Writers on several threads and in several processes append to one log; every event comes
// back whole, on a line of its own.
TEST_F(EventLogTest, ConcurrentWritersNeverInterleave) {
  // Four processes and four threads write 50 events each, 400 in all, with 8192 characters of text
  // per event.
  constexpr int kWriters = 4, kEvents = 50;
  // The writer's number is both the event id and the letter that fills the text: writer 2 sends id
  // 2 and a run of 'c'. A line mixed from two writers would therefore show.
  auto write_events = [](int writer) {
    HANDLE source = RegisterEventSource(nullptr, "Src");
    std::string text(8192, static_cast<char>('a' + writer));
    bool ok = source != nullptr;
    for (int i = 0; i < kEvents && ok; ++i) ok = Report(source, {text.c_str()}, writer);
    if (source) DeregisterEventSource(source);
    return ok;
  };

  // The processes are forked before any thread is started, since a child gets only the forking
  // thread and could inherit a lock that another one held.
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit skips destructors, so a child does not run the fixture's cleanup and remove the root
    // that the others are still writing to.
    if (pid == 0) _exit(write_events(w) ? 0 : 1);
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  // char rather than bool, because vector<bool> packs its elements into shared bytes and the
  // threads would then race when storing their results.
  std::vector<char> thread_ok(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    // w is captured by value because the loop goes on changing it. Threads take numbers 4 to 7,
    // after the children's 0 to 3.
    threads.emplace_back([&, w] { thread_ok[w] = write_events(kWriters + w); });
  }
  for (auto &t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(thread_ok, std::vector<char>(kWriters, 1));

  std::vector<int> per_writer(2 * kWriters, 0);
  for (const EventRecord &event : Read(nullptr, "Application")) {
    // The id is used as an index below, so a damaged one must end the test here.
    ASSERT_LT(event.event_id, per_writer.size());
    ASSERT_EQ(event.strings,
              std::vector<std::string>{std::string(8192, static_cast<char>('a' + event.event_id))});
    ++per_writer[event.event_id];
  }
  EXPECT_EQ(per_writer, std::vector<int>(2 * kWriters, kEvents));
}

}  // namespace
