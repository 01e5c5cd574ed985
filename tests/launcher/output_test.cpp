/*
 * Checks that output of several ranks is passed on in whole lines. LineForwarder is fed text
 * directly and holds an unfinished line until its newline, its size limit or Finish; OutputPump
 * reads pipes and does the same for each stream. Both write to a Sink, a file in memory that the
 * tests read back after each step to see what has gone out and what is still held.
 */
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
    // The seek measures the size and leaves the offset, which writers on this descriptor share, at
    // the end, so later output is appended. pread then reads from the start without moving it.
    std::string contents(static_cast<size_t>(lseek(fd_, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd_, contents.data(), contents.size(), 0),
              static_cast<ssize_t>(contents.size()));
    return contents;
  }

 private:
  int fd_;
};

// Feeding "c\nde" after "ab" completes "abc\n" and holds "de", which goes out with the next "f\n".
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
  // The tail goes out as it is, with no newline added.
  forwarder.Finish();
  EXPECT_EQ(sink.Contents(), "abc\ndef\ng\nh\n\ntail");
}

TEST(LineForwarder, ALineTooLongToHoldGoesOutInPieces) {
  Sink sink;
  LineForwarder forwarder(sink.fd());
  // One byte below the limit is still held. The next byte reaches kMaxLine and sends the piece
  // without a newline, so "y\n" continues the same line in the output.
  forwarder.Feed(std::string(LineForwarder::kMaxLine - 1, 'x'));
  EXPECT_EQ(sink.Contents(), "");
  forwarder.Feed("x");
  EXPECT_EQ(sink.Contents(), std::string(LineForwarder::kMaxLine, 'x'));
  forwarder.Feed("y\n");
  EXPECT_EQ(sink.Contents(), std::string(LineForwarder::kMaxLine, 'x') + "y\n");
}

// The caller's descriptors are polled beside the streams and left to the caller to read.
TEST(OutputPump, AWaitTellsTheCallersDescriptorsEvents) {
  Sink sink;
  OutputPump pump;
  int stream[2], other[2];
  ASSERT_EQ(pipe(stream), 0);
  ASSERT_EQ(pipe(other), 0);
  pump.Add(stream[0], sink.fd());
  std::vector<pollfd> also = {{other[0], POLLIN, 0}};
  // Nothing has been written yet, and a time-out of 0 keeps this from blocking.
  pump.Wait(0, nullptr, &also);
  EXPECT_EQ(also[0].revents, 0);
  ASSERT_EQ(write(other[1], "x", 1), 1);
  ASSERT_EQ(write(stream[1], "line\n", 5), 5);
  pump.Wait(1000, nullptr, &also);
  EXPECT_EQ(also[0].revents, POLLIN);
  char byte = 0;
  EXPECT_EQ(read(other[0], &byte, 1), 1);  // still there: the pump did not read it
  // One wait may return before the stream's line is forwarded, so a second is allowed.
  if (sink.Contents().empty()) pump.Wait(1000, nullptr);
  EXPECT_EQ(sink.Contents(), "line\n");
  close(stream[1]);
  close(other[0]);
  close(other[1]);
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
  // Waits after each write, so the pump sees the pieces one at a time and in this order.
  auto put = [&](int fd, const char *text) {
    ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    pump.Wait(100, nullptr);
  };
  put(first[1], "first begins ");
  put(second[1], "second begins ");
  put(second[1], "and ends\n");
  // The second stream's line comes first in the sink because it was completed first, although the
  // first stream began earlier. "first's tail" has no newline and is held until its stream ends.
  put(first[1], "and ends\nfirst's tail");
  EXPECT_EQ(sink.Contents(), "second begins and ends\nfirst begins and ends\n");
  EXPECT_EQ(pump.OpenCount(), 2u);
  close(first[1]);
  // Reading the end of the first pipe flushes its tail and drops the open count from 2 to 1.
  pump.Wait(100, nullptr);
  EXPECT_EQ(pump.OpenCount(), 1u);
  EXPECT_EQ(sink.Contents(), "second begins and ends\nfirst begins and ends\nfirst's tail");
  close(second[1]);
  pump.FinishAll();
  EXPECT_EQ(pump.OpenCount(), 0u);
}

}  // namespace
}  // namespace tarvo::launcher
