#include "launcher/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarvo::launcher {
namespace {

// A destination whose whole contents can be read back at any time.
class Sink {
 public:
  Sink() : fd_(memfd_create("sink", MFD_CLOEXEC)) { EXPECT_GE(fd_, 0); }
  ~Sink() { close(fd_); }
  int fd() const { return fd_; }
  std::string Contents() const {
    std::string contents(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, contents.data(), contents.size(), 0),
              static_cast<ssize_t>(contents.size()));
    return contents;
  }

 private:
  int fd_;
};

TEST(LineForwarder, PassesOnCompleteLinesAndTheRestAtTheEnd) {
  Sink sink;
  LineForwarder forwarder(sink.fd());
  const struct {
    const char *feed;
    const char *written;  // everything written so far
  } steps[] = {
      {"ab", ""},
      {"c\nde", "abc\n"},
      {"", "abc\n"},
      {"f\ng\nh", "abc\ndef\ng\n"},
      {"\n\n", "abc\ndef\ng\nh\n\n"},
      {"tail", "abc\ndef\ng\nh\n\n"},
  };
  for (const auto &step : steps) {
    forwarder.Feed(step.feed);
    EXPECT_EQ(sink.Contents(), step.written) << "after \"" << step.feed << "\"";
  }
  forwarder.Finish();
  EXPECT_EQ(sink.Contents(), "abc\ndef\ng\nh\n\ntail");
}

TEST(LineForwarder, ALineTooLongToHoldGoesOutInPieces) {
  Sink sink;
  LineForwarder forwarder(sink.fd());
  forwarder.Feed(std::string(LineForwarder::kMaxLine - 1, 'x'));
  EXPECT_EQ(sink.Contents(), "");
  forwarder.Feed("x");
  EXPECT_EQ(sink.Contents(), std::string(LineForwarder::kMaxLine, 'x'));
  forwarder.Feed("y\n");
  EXPECT_EQ(sink.Contents(), std::string(LineForwarder::kMaxLine, 'x') + "y\n");
}

// The mark is taken out wherever it falls, the stream around it kept as it was.
TEST(LineForwarder, TakesTheMarkOutOfTheStream) {
  const struct {
    std::vector<std::string> feeds;
    const char *written;
    bool marked;
  } cases[] = {
      {{"a\n", "MARK-0123\n", "b\n"}, "a\nb\n", true},
      {{"MA", "RK-01", "23", "\nb\n"}, "b\n", true},
      {{"a", "M", "A", "R", "K", "-", "0", "1", "2", "3", "\n", "b\n"}, "ab\n", true},
      {{"half a line, MARK-0123\n", "its end\n"}, "half a line, its end\n", true},
      {{"MARK-0123 is not alone\n"}, "MARK-0123 is not alone\n", false},
      {{"MARK-012\n"}, "MARK-012\n", false},
      {{"no mark\n", "tail"}, "no mark\ntail", false},
  };
  for (const auto &c : cases) {
    Sink sink;
    LineForwarder forwarder(sink.fd(), "MARK-0123");
    for (const std::string &feed : c.feeds) forwarder.Feed(feed);
    forwarder.Finish();
    EXPECT_EQ(sink.Contents(), c.written) << ::testing::PrintToString(c.feeds);
    EXPECT_EQ(forwarder.marked(), c.marked) << ::testing::PrintToString(c.feeds);
  }
}

// What a process wrote before it ended is all read at once, however much it is.
TEST(OutputPump, CatchingUpReadsEverythingThePipeHolds) {
  Sink sink;
  OutputPump pump;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // More than a pass of the pump reads.
  ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
  const size_t stream = pump.Add(ends[0], sink.fd(), "MARK-0123");
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += std::string(30000, static_cast<char>('a' + i)) + "\n";
  ASSERT_EQ(write(ends[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ASSERT_EQ(write(ends[1], "MARK-0123\n", 10), 10);
  EXPECT_FALSE(pump.Marked(stream));
  pump.CatchUp(stream);
  EXPECT_TRUE(pump.Marked(stream));
  EXPECT_EQ(sink.Contents(), lines);
  close(ends[1]);
  pump.FinishAll();
}

TEST(OutputPump, LinesOfDifferentStreamsNeverMix) {
  Sink sink;
  OutputPump pump;
  int first[2], second[2];
  ASSERT_EQ(pipe(first), 0);
  ASSERT_EQ(pipe(second), 0);
  pump.Add(first[0], sink.fd());
  pump.Add(second[0], sink.fd());
  auto put = [&](int fd, const char *text) {
    ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    pump.Wait(100, nullptr);
  };
  put(first[1], "first begins ");
  put(second[1], "second begins ");
  put(second[1], "and ends\n");
  put(first[1], "and ends\nfirst's tail");
  EXPECT_EQ(sink.Contents(), "second begins and ends\nfirst begins and ends\n");
  EXPECT_EQ(pump.OpenCount(), 2u);
  close(first[1]);
  pump.Wait(100, nullptr);
  EXPECT_EQ(pump.OpenCount(), 1u);
  EXPECT_EQ(sink.Contents(), "second begins and ends\nfirst begins and ends\nfirst's tail");
  close(second[1]);
  pump.FinishAll();
  EXPECT_EQ(pump.OpenCount(), 0u);
}

}  // namespace
}  // namespace tarvo::launcher
