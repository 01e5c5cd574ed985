// Files and directories of the hosts' drives.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "host/drives.h"
#include "host/files.h"
#include "platform/host_state_fixture.h"
#include "platform/last_error.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public HostStateTest {
 protected:
  FilesTest() {
    fs::create_directories(C() / "dir");
    fs::create_directories(HostDir() / "drives" / "d");
    fs::create_directories(AddHost("other") / "drives" / "c");
    Write(C() / "dir" / "Setup.exe", "setup");
    Write(C() / "dir" / "a.DLL", "a");
    Write(C() / "dir" / "b.dll", "b");
    SetCurrentDirectory("C:\\dir");
  }
  fs::path C() const { return HostDir() / "drives" / "c"; }
  static void Write(const fs::path &file, const std::string &text) { std::ofstream(file) << text; }
  static std::string Read(const fs::path &file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(FilesTest, AFileInUseIsNotDeletedButCanGoAtTheNextRestart) {
  int fd = open((C() / "dir" / "Setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  EXPECT_FALSE(DeleteFile("setup.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  ASSERT_TRUE(MoveFileEx("setup.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileEx("a.dll", "C:\\moved.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  close(fd);
  EXPECT_TRUE(fs::exists(C() / "dir" / "a.DLL"));

  std::vector<std::pair<std::string, std::string>> pending;
  ASSERT_EQ(tarvo::host::ReadPendingFileRenames(nullptr, &pending), ERROR_SUCCESS);
  EXPECT_EQ(pending, (std::vector<std::pair<std::string, std::string>>{
                         {"\\??\\C:\\dir\\Setup.exe", ""},
                         {"\\??\\C:\\dir\\a.DLL", "\\??\\C:\\moved.dll"}}));
  EXPECT_TRUE(DeleteFile("SETUP.EXE"));
  EXPECT_FALSE(DeleteFile("Setup.exe"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFile("C:\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, MovesBetweenDrivesAndHostsOnlyAsCopies) {
  EXPECT_FALSE(MoveFileEx("a.dll", "D:\\a.dll", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  ASSERT_TRUE(MoveFileEx("a.dll", "\\\\other\\C$\\a.dll", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(Read(HostDir("other") / "drives" / "c" / "a.dll"), "a");
  EXPECT_FALSE(fs::exists(C() / "dir" / "a.DLL"));

  EXPECT_FALSE(MoveFileEx("b.dll", "C:\\dir\\setup.exe", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(MoveFileEx("b.dll", "C:\\dir\\setup.exe", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read(C() / "dir" / "Setup.exe"), "b");
  EXPECT_FALSE(MoveFileEx("missing", "C:\\x", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(CopyFile("setup.exe", "D:\\copy.exe", TRUE));
  EXPECT_FALSE(CopyFile("setup.exe", "D:\\copy.exe", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_TRUE(CopyFile("setup.exe", "D:\\copy.exe", FALSE));
}

TEST_F(FilesTest, DirectoriesAndListings) {
  EXPECT_FALSE(CreateDirectory("C:\\x\\y", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(CreateDirectory("C:\\x", nullptr));
  EXPECT_FALSE(CreateDirectory("c:\\X", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileAttributes("C:\\x"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes("b.dll"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(GetFileAttributes("none"), INVALID_FILE_ATTRIBUTES);
  fs::create_directory_symlink(C() / "x", C() / "dir" / "link");
  EXPECT_EQ(GetFileAttributes("link"), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);

  WIN32_FIND_DATA entry;
  std::vector<std::string> names;
  HANDLE find = FindFirstFile("*", &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do names.emplace_back(entry.cFileName);
  while (FindNextFile(find, &entry));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(find));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Setup.exe", "a.DLL", "b.dll", "link"}));

  find = FindFirstFile("C:\\dir\\*.dll", &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(entry.cFileName, "a.DLL");
  ASSERT_TRUE(FindNextFile(find, &entry));
  EXPECT_STREQ(entry.cFileName, "b.dll");
  EXPECT_EQ(entry.nFileSizeLow, 1u);
  EXPECT_FALSE(FindNextFile(find, &entry));
  FindClose(find);
  EXPECT_EQ(FindFirstFile("*.none", &entry), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A link is removed as the link; its target stays.
  Write(C() / "x" / "kept", "k");
  EXPECT_TRUE(RemoveDirectory("link"));
  EXPECT_TRUE(fs::exists(C() / "x" / "kept"));
  EXPECT_FALSE(RemoveDirectory("C:\\x"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
}

}  // namespace
