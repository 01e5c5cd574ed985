/*
 * Writes events through nt_tcp_log_event and the syslog functions, then reads back the source's
 * registry key and the event log to compare names, types and texts. The fixture holds the helpers
 * that read both stores and closes a source that a test leaves open. An open source belongs to its
 * thread and outlives the call that opened it, so the order of syslog_open, writes and
 * syslog_close decides the name an event carries. Blocked host directories make the registry or
 * the log fail.
 */
#include "transport/eventlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../platform/host_state_fixture.h"
#include "platform/eventlog.h"
#include "platform/last_error.h"
#include "platform/registry.h"

namespace fs = std::filesystem;
using namespace tarvo::platform;

namespace {

constexpr const char *kSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\tarvo";
// An array, not a pointer, so that sizeof counts the terminating NUL. The registry value is stored
// with that NUL, and a string built from a plain pointer would be one byte short in the
// comparison.
constexpr char kMessageFileText[] = "%SystemRoot%\\system32\\syslog.dll";
const std::string kMessageFile(kMessageFileText, sizeof kMessageFileText);  // with its NUL

class TransportEventLogTest : public HostStateTest {
 protected:
  // The tests share a thread, so a source left open would still be open in the next one, and
  // SeveritiesMapToEventTypes needs to start with none. Closing when none is open does no harm.
  ~TransportEventLogTest() override { syslog_close(); }

  // Reads the whole log from its start on every call, so the counts in a test cover everything
  // that test has written so far.
  static std::vector<EventRecord> Events(const char *log = "Application") {
    std::vector<EventRecord> events;
    EXPECT_EQ(ReadEventLogFile(nullptr, log, &events), ERROR_SUCCESS);
    return events;
  }

  // The value's type and bytes; type REG_NONE and no bytes when it is missing.
  static std::string Value(const char *key_path, const char *name, DWORD *type) {
    *type = REG_NONE;
    HKEY key;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    char data[256];
    DWORD size = sizeof data;
    LONG result = RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE *>(data), &size);
    RegCloseKey(key);
    // The query has set size to the bytes it returned, so embedded and final NULs are kept and a
    // DWORD comes back as its four raw bytes.
    return result == ERROR_SUCCESS ? std::string(data, size) : "";
  }

  static void ExpectSourceValues(const char *key_path, const std::string &file, DWORD types) {
    DWORD type;
    EXPECT_EQ(Value(key_path, "EventMessageFile", &type), file);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    EXPECT_EQ(Value(key_path, "TypesSupported", &type),
              std::string(reinterpret_cast<const char *>(&types), 4));
    EXPECT_EQ(type, REG_DWORD);
  }

  static void SetTypesSupported(DWORD types) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSourceKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(key, "TypesSupported", 0, REG_DWORD,
                            reinterpret_cast<const BYTE *>(&types), sizeof types),
              ERROR_SUCCESS);
    // With one value changed and the other gone, a repeated registration would show twice:
    // TypesSupported back at 7 and EventMessageFile present again.
    EXPECT_EQ(RegDeleteValue(key, "EventMessageFile"), ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(TransportEventLogTest, FirstEventRegistersTheSourceLaterOnesLeaveItsKey) {
  // The argument holds a percent sign, so formatting the finished text a second time would damage
  // the path.
  nt_tcp_log_event("CreateFile failed: %s\n", "C:\\jobs\\100%\\extra.txt");
  // 7 accepts errors (1), warnings (2) and information (4).
  ExpectSourceValues(kSourceKey, kMessageFile, 7);

  // An administrator's change to the key stays.
  SetTypesSupported(3);
  nt_tcp_log_event("Sending invalid information for process %d\n", 5);
  DWORD type;
  EXPECT_EQ(Value(kSourceKey, "EventMessageFile", &type), "");
  const DWORD three = 3;
  EXPECT_EQ(Value(kSourceKey, "TypesSupported", &type),
            std::string(reinterpret_cast<const char *>(&three), 4));

  std::vector<EventRecord> events = Events();
  ASSERT_EQ(events.size(), 2u);
  for (const EventRecord &event : events) {
    EXPECT_EQ(event.source, "tarvo");
    EXPECT_EQ(event.type, EVENTLOG_INFORMATION_TYPE);
    EXPECT_EQ(event.category, 0);
    EXPECT_EQ(event.event_id, 1u);
  }
  // The line feed at the end of the format stays in the stored text.
  EXPECT_EQ(events[0].strings,
            std::vector<std::string>{"CreateFile failed: C:\\jobs\\100%\\extra.txt\n"});
  EXPECT_EQ(events[1].strings,
            std::vector<std::string>{"Sending invalid information for process 5\n"});
}

TEST_F(TransportEventLogTest, TextWithPercentSignsIsWrittenUnchanged) {
  const char *texts[] = {"50% of %d %s %n %%", "%s", "100%"};
  for (const char *text : texts) nt_tcp_log_event("%s", text);
  ASSERT_TRUE(syslog_open("tarvo", SYSLOG_APPLICATION));
  // syslog_report takes finished text, not a format: with no arguments behind it, "%s%s%s" must
  // arrive as it is.
  EXPECT_TRUE(syslog_report(SYSLOG_INFORMATION, "%s%s%s"));

  std::vector<EventRecord> events = Events();
  ASSERT_EQ(events.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].strings, std::vector<std::string>{texts[i]});
  }
  EXPECT_EQ(events[3].strings, std::vector<std::string>{"%s%s%s"});
}

TEST_F(TransportEventLogTest, SourcesAreRegisteredUnderTheirLogType) {
  ASSERT_TRUE(syslog_open("myapp", SYSLOG_SYSTEM));
  ExpectSourceValues("SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\myapp", kMessageFile,
                     7);
  EXPECT_TRUE(syslog_printf(SYSLOG_WARNING, "disk %d%% full", 90));
  EXPECT_TRUE(syslog_close());
  EXPECT_EQ(syslog_close(), 1);  // none open

  std::vector<EventRecord> events = Events("System");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].source, "myapp");
  EXPECT_EQ(events[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(events[0].strings, std::vector<std::string>{"disk 90% full"});

  // Neither 3 nor 0 is a log type. Both calls must be refused before they create a key, which the
  // enumeration below confirms by finding "System" alone.
  EXPECT_EQ(syslog_open("other", 3), 0);
  EXPECT_EQ(syslog_register("other", 0), 0);
  HKEY key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog", 0,
                         KEY_READ, &key),
            ERROR_SUCCESS);
  char name[64];
  DWORD length = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "System");
  // The enumeration replaced length with the length of the name found, 6 for "System", so the full
  // buffer size has to be set again before the next call.
  length = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(TransportEventLogTest, SeveritiesMapToEventTypes) {
  const struct {
    int severity;
    WORD type;  // 0: not written
  } cases[] = {{SYSLOG_INFORMATION, EVENTLOG_INFORMATION_TYPE},
               {SYSLOG_ERROR, EVENTLOG_ERROR_TYPE},
               {SYSLOG_WARNING, EVENTLOG_WARNING_TYPE},
               {0, 0},
               {4, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(syslog_printf(c.severity, "severity %d", c.severity) != 0, c.type != 0) << c.severity;
  }
  std::vector<EventRecord> events = Events();
  ASSERT_EQ(events.size(), 3u);
  // The written cases come first in the table, so event i belongs to cases[i]. Their severities
  // are 1, 2 and 3, hence i + 1 in the text; 0 and 4 lie just outside that range.
  for (size_t i = 0; i < 3; ++i) {
    // Without an open source the writer falls back to "unknown_app" and keeps it open.
    EXPECT_EQ(events[i].source, "unknown_app");
    EXPECT_EQ(events[i].type, cases[i].type);
    EXPECT_EQ(events[i].strings, std::vector<std::string>{"severity " + std::to_string(i + 1)});
  }
}

TEST_F(TransportEventLogTest, TextsAreCutToTheirBuffers) {
  const std::string long_text(3000, 'x');
  nt_tcp_log_event("%s", long_text.c_str());
  EXPECT_TRUE(syslog_printf(SYSLOG_INFORMATION, "%s", long_text.c_str()));
  std::vector<EventRecord> events = Events();
  ASSERT_EQ(events.size(), 2u);
  // The 3000 characters exceed both limits: 1023 remain here and 2047 through syslog_printf, each
  // one less than a power of two to leave room for the NUL.
  EXPECT_EQ(events[0].strings[0], std::string(1023, 'x'));
  EXPECT_EQ(events[1].strings[0], std::string(2047, 'x'));

  // The key path is cut to 259 characters; the source keeps its full name.
  const std::string prefix = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
  const std::string name(250, 'n');
  ASSERT_TRUE(syslog_open(name.c_str(), SYSLOG_APPLICATION));
  // The prefix has 55 characters, so 204 of the 250 in the name still fit in the key path.
  std::string cut = prefix + name.substr(0, 259 - prefix.size());
  HKEY key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, cut.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(syslog_printf(SYSLOG_INFORMATION, "long name"));
  EXPECT_EQ(Events().back().source, name);
}

TEST_F(TransportEventLogTest, FailuresAreSilent) {
  // Without a registry the source cannot be registered, nor its fallback.
  BlockHostDir("registry");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  nt_tcp_log_event("lost %s", "event");
  EXPECT_EQ(syslog_open("tarvo", SYSLOG_APPLICATION), 0);
  EXPECT_EQ(syslog_printf(SYSLOG_ERROR, "lost"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A source that could not be opened must stop the write before anything of the log is created.
  EXPECT_FALSE(fs::exists(HostDir() / "eventlog"));

  // With a registry but no event log, the source opens and the write fails.
  fs::remove(HostDir() / "registry");
  BlockHostDir("eventlog");
  ASSERT_TRUE(syslog_open("tarvo", SYSLOG_APPLICATION));
  EXPECT_EQ(syslog_printf(SYSLOG_ERROR, "lost"), 0);
  EXPECT_EQ(syslog_report(SYSLOG_ERROR, "lost"), 0);
  // The registration was completed before the writes failed, and their failure does not undo it.
  ExpectSourceValues(kSourceKey, kMessageFile, 7);
}

// Each thread writes through its own source at the same time as the others.
TEST_F(TransportEventLogTest, EachThreadHasItsOwnSource) {
  constexpr int kThreads = 4, kEvents = 25;
  std::vector<std::thread> threads;
  // Elements of char, not bool: vector<bool> packs its elements into shared words, and threads
  // setting neighbouring ones would race.
  std::vector<char> ok(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; ok is shared by reference and lives until
    // after the joins.
    threads.emplace_back([&ok, t] {
      std::string name = "writer" + std::to_string(t);
      bool all = syslog_open(name.c_str(), SYSLOG_APPLICATION);
      for (int i = 0; i < kEvents && all; ++i) {
        all = syslog_printf(SYSLOG_INFORMATION, "%s event %d", name.c_str(), i);
      }
      ok[t] = all && syslog_close();
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(ok, std::vector<char>(kThreads, 1));

  std::vector<int> counts(kThreads, 0);
  for (const EventRecord &event : Events()) {
    ASSERT_EQ(event.strings.size(), 1u);
    const std::string &text = event.strings[0];
    // rfind from position 0 tests for a prefix. A text "writer2 event 7" must come from source
    // "writer2"; a source shared between threads would pair a text with another writer's name.
    ASSERT_EQ(text.rfind(event.source + " event ", 0), 0u) << text << " from " << event.source;
    // The last character of the name is the thread's index, which works while kThreads is at most
    // 10.
    ++counts[event.source.back() - '0'];
  }
  EXPECT_EQ(counts, std::vector<int>(kThreads, kEvents));
}

}  // namespace
