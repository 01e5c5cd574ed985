/*
 * Exercises the registry calls against the directory tree that holds their keys and values.
 * RegistryTest adds to the temporary host-state root a list of handles, filled by Create, Open and
 * Connect and closed when the test ends, plus Set and Query for whole values. Most tests go
 * through these helpers and call the registry functions directly where a particular error code is
 * expected; some also look at the files on disk. The last test forks writers that race with a
 * reader on one value.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_state_fixture.h"
#include "platform/last_error.h"

namespace fs = std::filesystem;
using namespace tarvo::platform;

namespace {

// The bytes of a literal, its terminating NUL included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
  // N rather than strlen, so NULs inside the literal survive: "a\0b\0\0" gives six bytes.
  return std::string(text, N);
}

std::string Dword(DWORD value) { return std::string(reinterpret_cast<const char *>(&value), 4); }

class RegistryTest : public HostStateTest {
 protected:
  // Runs before the base destructor removes the root, so handles are closed while the tree still
  // stands. Results are ignored, since a test may have deleted the key behind a handle.
  ~RegistryTest() override {
    for (HKEY key : open_) RegCloseKey(key);
  }

  // Creates (or opens) a key and keeps its handle until the test ends.
  HKEY Create(HKEY base, const char *path, DWORD *disposition = nullptr,
              REGSAM access = KEY_ALL_ACCESS) {
    // GoogleTest's ASSERT macros need a void function, so here a failure is only recorded: the
    // handle is kept and returned regardless, and the test runs on.
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(base, path, 0, "", REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                             disposition),
              ERROR_SUCCESS)
        << path;
    open_.push_back(key);
    return key;
  }

  // Never creates anything, so a successful Open also proves that the key was already there.
  HKEY Open(HKEY base, const char *path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(base, path, 0, access, &key), ERROR_SUCCESS) << path;
    open_.push_back(key);
    return key;
  }

  HKEY Connect(const char *host) {
    HKEY key = nullptr;
    EXPECT_EQ(RegConnectRegistry(host, HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS) << host;
    open_.push_back(key);
    return key;
  }

  // Stores exactly the bytes given and adds no terminator; string data therefore comes through
  // Bytes. A failed ASSERT leaves only this helper, not the calling test.
  static void Set(HKEY key, const char *name, DWORD type, const std::string &data) {
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE *>(data.data()),
                            static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << name;
  }

  // The value's bytes; its type through *type.
  static std::string Query(HKEY key, const char *name, DWORD *type = nullptr) {
    // Room for the small values of these tests; the 16384-byte value of the process test is read
    // through a buffer of its own.
    BYTE data[256];
    // Passed in as the capacity, returned as the length of the data.
    DWORD size = sizeof data;
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, type, data, &size), ERROR_SUCCESS) << name;
    return std::string(reinterpret_cast<char *>(data), size);
  }

  fs::path HiveDir(const std::string &host = kLocalHost) const {
    return HostDir(host) / "registry" / "hkey_local_machine";
  }

 private:
  std::vector<HKEY> open_;
};

TEST_F(RegistryTest, CreateReportsNewThenExistingKeyWhateverTheCase) {
  // Both spellings fold to the directory software/tarvo, so whichever comes second has to report
  // an existing key.
  DWORD disposition = 0;
  Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_TRUE(fs::is_directory(HiveDir() / "software" / "tarvo"));
  for (const char *again : {"SOFTWARE\\TARVO", "software\\Tarvo"}) {
    Create(HKEY_LOCAL_MACHINE, again, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << again;
  }
  // The keys on the way were made too, and a sub-key of a key is found below it.
  HKEY software = Open(HKEY_LOCAL_MACHINE, "Software");
  Create(software, "tarvo", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryTest, ValuesKeepTypeAndBytesExactly) {
  // The empty name is a value like any other. Blob holds NUL, tab and line breaks, which a text
  // format would trip over, and 0x12345678 is no predefined type, so types must be stored
  // unjudged. The REG_EXPAND_SZ text comes back unexpanded.
  const struct {
    const char *name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"", REG_SZ, Bytes("Installed")},
      {"EventMessageFile", REG_EXPAND_SZ, Bytes("%SystemRoot%\\system32\\syslog.dll")},
      {"TypesSupported", REG_DWORD, Dword(7)},
      {"Hosts", REG_MULTI_SZ, Bytes("a\0b\0\0")},
      {"Blob", REG_BINARY, Bytes("\n\0\xff\t\r\n1\t")},
      {"Empty", REG_BINARY, ""},
      {"Job Number", 0x12345678, Dword(0)},
  };
  HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO");
  // All values are written before the first is read, so one that overwrote another would show.
  for (const auto &c : cases) Set(key, c.name, c.type, c.data);
  for (const auto &c : cases) {
    DWORD type = 0;
    EXPECT_EQ(Query(key, c.name, &type), c.data) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(Query(key, FoldCase(c.name).c_str()), c.data) << "case of " << c.name;
  }
  // Another spelling names the same value. Two bytes replace the six of the list, and nothing of
  // the longer data may remain.
  Set(key, "HOSTS", REG_SZ, Bytes("x"));
  EXPECT_EQ(Query(key, "Hosts"), Bytes("x"));
}

TEST_F(RegistryTest, QueryReportsSizesAndMissingValues) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO");
  Set(key, "Home", REG_SZ, Bytes("C:\\tarvo"));

  DWORD type = 0, size = 0;
  // Without a data buffer the call only reports type and size: eight characters and the NUL make
  // 9.
  EXPECT_EQ(RegQueryValueEx(key, "Home", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(type, REG_SZ);
  BYTE small[4];
  size = sizeof small;
  // Four bytes are too few; the size needed comes back along with the error, so a caller can
  // allocate and ask again.
  EXPECT_EQ(RegQueryValueEx(key, "Home", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 9u);
  BYTE exact[9];
  size = sizeof exact;
  EXPECT_EQ(RegQueryValueEx(key, "Home", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(exact, "C:\\tarvo", 9), 0);
  // A buffer without a size is refused, as nothing would say how much fits into it.
  EXPECT_EQ(RegQueryValueEx(key, "Home", nullptr, nullptr, exact, nullptr),
            ERROR_INVALID_PARAMETER);

  size = sizeof exact;
  EXPECT_EQ(RegQueryValueEx(key, "ISFinished", nullptr, nullptr, exact, &size),
            ERROR_FILE_NOT_FOUND);
  // Deleting folds case as reading does, so HOME removes Home.
  EXPECT_EQ(RegDeleteValue(key, "HOME"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "Home", nullptr, nullptr, exact, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key, "Home"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteKeyTakesValuesButNotSubkeys) {
  HKEY tarvo = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO");
  Set(tarvo, "", REG_SZ, Bytes("Installed"));
  Set(tarvo, "Home", REG_SZ, Bytes("C:\\tarvo"));
  Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO\\Sub");

  // The sub-key blocks the deletion, and the refusal must come before any value is removed: Home
  // is still readable afterwards. Keys therefore have to be deleted from the bottom up.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Query(tarvo, "Home"), Bytes("C:\\tarvo"));
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "software\\tarvo\\SUB"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO"), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(HiveDir() / "software" / "tarvo"));
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO"), ERROR_FILE_NOT_FOUND);
  // An empty path would mean the hive itself.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_INVALID_PARAMETER);

  // A handle outlives its key, but no longer reaches it.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(tarvo, "Home", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  // Writing through the stale handle must not bring the directory back, which the next check
  // confirms.
  EXPECT_EQ(RegSetValueEx(tarvo, "Home", 0, REG_SZ, nullptr, 0), ERROR_KEY_DELETED);
  EXPECT_FALSE(fs::exists(HiveDir() / "software" / "tarvo"));
}

TEST_F(RegistryTest, HandlesGrantOnlyTheRightsAskedFor) {
  Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO");
  HKEY reader = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO", KEY_READ);
  EXPECT_EQ(RegSetValueEx(reader, "Hosts", 0, REG_SZ, reinterpret_cast<const BYTE *>(""), 1),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(reader, "Hosts"), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyEx(reader, "Sub", 0, "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &sub, nullptr),
            ERROR_ACCESS_DENIED);
  DWORD size = 0;
  // Not found rather than denied: the read right was granted, and the refused write above left
  // nothing behind.
  EXPECT_EQ(RegQueryValueEx(reader, "Hosts", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);

  HKEY writer = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO", KEY_WRITE);
  Set(writer, "Hosts", REG_SZ, Bytes(""));
  // The value was written just before, so the refusal can only come from the missing read right.
  EXPECT_EQ(RegQueryValueEx(writer, "Hosts", nullptr, nullptr, nullptr, &size),
            ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, EnumerationIsOrderedAndKeepsTheNamesAsWritten) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO");
  // Created out of order and in mixed case. Plain byte order would put Beta and Gamma before
  // alpha; the expected order ignores case.
  for (const char *sub : {"Gamma", "alpha", "Beta"}) Create(key, sub);
  Set(key, "Zed", REG_DWORD, Dword(1));
  Set(key, "Home", REG_SZ, Bytes("C:\\tarvo"));
  Set(key, "", REG_SZ, Bytes("Installed"));

  std::vector<std::string> keys;
  char name[64];
  DWORD length = sizeof name;
  // The length goes in as capacity and comes out as the name's length without its NUL, so it is
  // reset each round. Left alone, the 5 from "alpha" would just hold "Beta", whose 4 would then be
  // too small for "Gamma", and the loop would end early.
  for (DWORD i = 0;
       RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, length = sizeof name) {
    EXPECT_EQ(length, std::strlen(name));
    keys.push_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
  length = sizeof name;
  // The loop above stops at any error; this shows that the end of the list has a code of its own.
  EXPECT_EQ(RegEnumKeyEx(key, 3, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  length = 5;  // "alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);

  std::vector<std::string> values, data;
  BYTE bytes[64];
  DWORD size = sizeof bytes;
  length = sizeof name;
  // Two in-out sizes have to be reset here, one for the name and one for the data.
  for (DWORD i = 0;
       RegEnumValue(key, i, name, &length, nullptr, nullptr, bytes, &size) == ERROR_SUCCESS;
       ++i, length = sizeof name, size = sizeof bytes) {
    values.push_back(name);
    data.emplace_back(reinterpret_cast<char *>(bytes), size);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"", "Home", "Zed"}));
  EXPECT_EQ(data, (std::vector<std::string>{Bytes("Installed"), Bytes("C:\\tarvo"), Dword(1)}));
}

TEST_F(RegistryTest, PathsCannotLeaveTheHive) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE");
  // One bad component spoils the whole path: SOFTWARE\..\.. is refused although it starts with a
  // valid name.
  const char *bad[] = {
      "..", "..\\..\\..\\escape", "SOFTWARE\\..\\..", "\\SOFTWARE", "a\\\\b", "SOFTWARE\\", "."};
  for (const char *path : bad) {
    HKEY out = nullptr;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, "", REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_BAD_PATHNAME)
        << path;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &out), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegDeleteKey(key, path), ERROR_BAD_PATHNAME) << path;
  }
  // Value names and key names may hold any character; they stay inside their key.
  Set(key, "..\\..\\..\\escape", REG_SZ, Bytes("v"));
  Set(key, "../../escape", REG_SZ, Bytes("w"));
  // Only the backslash separates keys, so this is a single key whose name contains slashes and
  // dots.
  Create(key, "../up/.x");
  EXPECT_EQ(Query(key, "..\\..\\..\\escape"), Bytes("v"));
  EXPECT_EQ(Query(key, "../../escape"), Bytes("w"));
  // Searches the whole temporary root, not just the hive, for files that ended up elsewhere. The
  // slash at the end of the prefix keeps a sibling such as software2 from passing.
  for (const auto &entry : fs::recursive_directory_iterator(root())) {
    if (!entry.is_directory()) {
      EXPECT_TRUE(entry.path().string().starts_with((HiveDir() / "software/").string()))
          << entry.path();
    }
  }
}

TEST_F(RegistryTest, ClosedAndForeignHandlesAreRefused) {
  HKEY key = nullptr;
  // Calls the function directly because Create would keep the handle and close it again at the end
  // of the test.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, "", REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueEx(key, "x", 0, REG_SZ, nullptr, 0), ERROR_INVALID_HANDLE);
  // The address of a local variable was never handed out as a key, so it must be recognised as
  // foreign.
  int not_a_key = 0;
  DWORD size = 0;
  EXPECT_EQ(
      RegQueryValueEx(reinterpret_cast<HKEY>(&not_a_key), "x", nullptr, nullptr, nullptr, &size),
      ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, RemoteHandlesCarryTheirHost) {
  HKEY remote = nullptr;
  // Connecting does not make a host; it is unreachable until AddHost creates its directory.
  EXPECT_EQ(RegConnectRegistry("\\\\nodeb", HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
  AddHost("nodeb");
  HKEY nodeb = Connect("\\\\nodeb");
  HKEY tarvo = Create(nodeb, "SOFTWARE\\TARVO");
  Set(tarvo, "Hosts", REG_SZ, Bytes("testhost"));
  // A key opened below a remote key is on that host too.
  HKEY reopened = Open(Connect("\\\\NODEB"), "software");
  HKEY sub = Open(reopened, "TARVO", KEY_READ);
  EXPECT_EQ(Query(sub, "Hosts"), Bytes("testhost"));
  // A value lies in its key's directory as a file with the folded name and the ending .value.
  EXPECT_TRUE(fs::exists(HiveDir("nodeb") / "software" / "tarvo" / "hosts.value"));

  HKEY local = nullptr;
  // The same path on the local host must still be missing, or the write to nodeb went to the wrong
  // tree.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\TARVO", 0, KEY_READ, &local),
            ERROR_FILE_NOT_FOUND);
  // The local host is reached under its own name as well.
  Create(Connect("\\\\TestHost"), "SOFTWARE\\Local");
  Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Local");
  Open(Connect(nullptr), "SOFTWARE\\Local");

  // The host exists by now, so it is the choice of root key that is refused.
  EXPECT_EQ(RegConnectRegistry("\\\\nodeb", HKEY_CURRENT_USER, &remote), ERROR_INVALID_HANDLE);
  // A malformed name gets a different error from the well-formed but unknown host at the top of
  // this test.
  for (const char *bad : {"\\\\", "\\\\..", "\\\\a/b", "\\\\nodeb\\x"}) {
    EXPECT_EQ(RegConnectRegistry(bad, HKEY_LOCAL_MACHINE, &remote), ERROR_INVALID_NAME) << bad;
  }
}

TEST_F(RegistryTest, FailureToWriteIsReturned) {
  // With a plain file in place of the registry directory no key can be made, even when the test
  // runs as root.
  BlockHostDir("registry");
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, "", REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegSetValueEx(HKEY_LOCAL_MACHINE, "x", 0, REG_SZ, nullptr, 0), ERROR_PATH_NOT_FOUND);
}

// Several processes create one key and overwrite one value at once: exactly one of them
// creates the key, and a reader never sees a value that is not whole.
TEST_F(RegistryTest, ProcessesWriteOneKeyTogether) {
  constexpr int kWriters = 4, kRounds = 200;
  constexpr size_t kSize = 16384;
  // The pipe is a starting gate. No byte is ever written to it; each child blocks in read until
  // every write end is closed.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child that kept its inherited write end would hold the gate shut for itself and the
      // others.
      close(start[1]);
      char byte;
      // Zero means end of file, the start signal. Codes 10 to 13 tell the parent which step
      // failed.
      if (read(start[0], &byte, 1) != 0) _exit(10);
      HKEY key;
      DWORD disposition = 0;
      if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, "", REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        _exit(11);
      }
      // Each writer fills the value with one letter, so writer 2 stores only c, and two different
      // letters in one read would mean a torn value.
      std::string data(kSize, static_cast<char>('a' + w));
      for (int r = 0; r < kRounds; ++r) {
        if (RegSetValueEx(key, "Shared", 0, REG_BINARY, reinterpret_cast<BYTE *>(data.data()),
                          kSize) != ERROR_SUCCESS) {
          _exit(12);
        }
      }
      // A value no other writer touches, checked at the end to show that simultaneous writes into
      // one key do not lose each other.
      std::string own = "Writer" + std::to_string(w);
      if (RegSetValueEx(key, own.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(own.c_str()),
                        static_cast<DWORD>(own.size() + 1)) != ERROR_SUCCESS) {
        _exit(13);
      }
      // _exit skips destructors, so a child cannot remove the root that the others still use. The
      // code tells who created the key: 1 for the creator, 2 for those who found it.
      _exit(disposition == REG_CREATED_NEW_KEY ? 1 : 2);
    }
    writers.push_back(pid);
  }
  close(start[0]);
  close(start[1]);  // all writers start now

  // Reads the shared value while it is being overwritten: false while it is not there yet.
  std::string data(kSize, '\0');
  auto read_whole = [&] {
    HKEY key;
    // Early on the key may not exist yet, so a failed open counts as not there rather than as an
    // error.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    DWORD size = kSize, type = 0;
    LONG result = RegQueryValueEx(key, "Shared", nullptr, &type,
                                  reinterpret_cast<BYTE *>(data.data()), &size);
    RegCloseKey(key);
    // A writer creates the key before it sets the value, so a reader can find the one without the
    // other.
    if (result == ERROR_FILE_NOT_FOUND) return false;
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(size, kSize);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(data.find_first_not_of(data[0]), std::string::npos) << "a torn value";
    return true;
  };
  int created = 0, running = kWriters;
  // WNOHANG keeps the parent from blocking, so it goes on reading while the writers run. A reaped
  // pid is set to 0 and skipped, because waitpid with 0 would wait for any child of the process
  // group.
  while (running > 0) {
    read_whole();
    for (pid_t &pid : writers) {
      int status = 0;
      if (pid == 0 || waitpid(pid, &status, WNOHANG) != pid) continue;
      pid = 0;
      --running;
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_TRUE(WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 2) << WEXITSTATUS(status);
      created += WEXITSTATUS(status) == 1;
    }
  }
  EXPECT_EQ(created, 1);
  // With all writers gone the value must exist, so false is no longer acceptable.
  EXPECT_TRUE(read_whole());
  HKEY key = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_READ);
  for (int w = 0; w < kWriters; ++w) {
    std::string own = "Writer" + std::to_string(w);
    // The appended NUL matches the size() + 1 bytes the writer stored.
    EXPECT_EQ(Query(key, own.c_str()), own + '\0');
  }
}

}  // namespace
