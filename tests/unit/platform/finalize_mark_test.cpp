#include "platform/finalize_mark.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tarvo::platform {
namespace {

constexpr int kFd = kFinalizeMarkDescriptor;
const char kMark[] = "tarvo-finalized-0123456789abcdef";

// What the test process had on the descriptor, put back afterwards.
class DescriptorSaved {
 public:
  DescriptorSaved() : saved_(fcntl(kFd, F_DUPFD_CLOEXEC, 10)) {}
  ~DescriptorSaved() {
    if (saved_ >= 0) {
      dup2(saved_, kFd);
      close(saved_);
    } else {
      close(kFd);
    }
    unsetenv(kFinalizeMarkVariable);
  }

 private:
  int saved_;
};

// Everything the read end holds by now.
std::string Drain(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

TEST(FinalizeMark, IsWrittenOnceOnlyWhereTheLauncherPutIt) {
  enum class Place { kPipe, kSocket, kFile, kNothing };
  const struct {
    const char *what;
    const char *variable;  // null: unset
    Place place;
    bool replaced;  // the descriptor is another pipe by the end
    const char *written;
  } cases[] = {
      {"a pipe", kMark, Place::kPipe, false, "tarvo-finalized-0123456789abcdef\n"},
      {"a socket", kMark, Place::kSocket, false, "tarvo-finalized-0123456789abcdef\n"},
      {"no variable", nullptr, Place::kPipe, false, ""},
      {"a mark with a line feed", "tarvo-finalized-0123\n456789", Place::kPipe, false, ""},
      {"a short mark", "tarvo", Place::kPipe, false, ""},
      {"the program's own file", kMark, Place::kFile, false, ""},
      {"a closed descriptor", kMark, Place::kNothing, false, ""},
      {"a pipe put there after the start", kMark, Place::kPipe, true, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    DescriptorSaved saved;
    int ends[2] = {-1, -1};
    switch (c.place) {
      case Place::kPipe:
        ASSERT_EQ(pipe(ends), 0);
        break;
      case Place::kSocket:
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        break;
      case Place::kFile:
        ends[0] = memfd_create("own", 0);
        ends[1] = dup(ends[0]);
        break;
      case Place::kNothing:
        break;
    }
    if (ends[1] >= 0) {
      ASSERT_EQ(dup2(ends[1], kFd), kFd);
      close(ends[1]);
    } else {
      close(kFd);
    }
    if (c.variable) setenv(kFinalizeMarkVariable, c.variable, 1);
    TakeFinalizeMark();
    int other[2] = {-1, -1};
    if (c.replaced) {
      ASSERT_EQ(pipe(other), 0);
      dup2(other[1], kFd);
      close(other[1]);
    }
    SendFinalizeMark();
    SendFinalizeMark();
    close(kFd);
    if (ends[0] >= 0) {
      if (c.place == Place::kFile) lseek(ends[0], 0, SEEK_SET);
      EXPECT_EQ(Drain(ends[0]), c.written);
      close(ends[0]);
    }
    if (other[0] >= 0) {
      EXPECT_EQ(Drain(other[0]), "");
      close(other[0]);
    }
  }
}

// The launcher gone first must not end the rank.
TEST(FinalizeMark, AReaderThatHasGoneCostsOnlyTheWrite) {
  DescriptorSaved saved;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(dup2(ends[1], kFd), kFd);
  close(ends[1]);
  close(ends[0]);
  setenv(kFinalizeMarkVariable, kMark, 1);
  TakeFinalizeMark();
  SendFinalizeMark();
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(FinalizeMark, FreshMarksAreMarksAndDiffer) {
  const std::string one = MakeFinalizeMark(), two = MakeFinalizeMark();
  EXPECT_TRUE(IsFinalizeMark(one)) << one;
  EXPECT_NE(one, two);
  for (const char *bad : {"", "short", "tarvo finalized 0123456789", "tarvo-finalized-0123456789\n",
                          "tarvo-finalized-0123456789/"}) {
    EXPECT_FALSE(IsFinalizeMark(bad)) << bad;
  }
  EXPECT_FALSE(IsFinalizeMark(std::string(65, 'a')));
  EXPECT_TRUE(IsFinalizeMark(std::string(64, 'a')));
}

}  // namespace
}  // namespace tarvo::platform
