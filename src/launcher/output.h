// Forwarding the ranks' output: whole lines, so that lines of different ranks never mix.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::launcher {

// Writes all of data to fd, retrying after interruptions; output nobody reads is dropped.
void WriteAll(int fd, std::string_view data);

// Collects the bytes of one stream and passes them on to dest a complete line at a time. With
// a mark, the mark and its line feed are taken out wherever they come, and remembered.
class LineForwarder {
 public:
  // A line longer than this is passed on in pieces rather than held without bound.
  static constexpr size_t kMaxLine = 64 * 1024;

  explicit LineForwarder(int dest, std::string mark = "")
      : dest_(dest), mark_(mark.empty() ? "" : mark + "\n") {}

  void Feed(std::string_view bytes);
  // Passes on what is left, a last line without its line feed.
  void Finish();
  bool marked() const { return marked_; }

 private:
  int dest_;
  std::string mark_;  // with its line feed
  bool marked_ = false;
  std::string pending_;
};

// Reads many pipes and forwards each through its own LineForwarder.
class OutputPump {
 public:
  OutputPump() = default;
  OutputPump(const OutputPump &) = delete;
  OutputPump &operator=(const OutputPump &) = delete;
  ~OutputPump();

  // Takes over fd (the read end of a pipe) and forwards it to dest, taking out the mark when
  // given; returns the stream's number.
  size_t Add(int fd, int dest, const std::string &mark = "");

  // Waits up to timeout_ms for output, with the signal mask *mask in force meanwhile (so a
  // signal blocked outside ends the wait), and forwards what has arrived.
  void Wait(int timeout_ms, const sigset_t *mask);

  // Streams not yet at their end.
  size_t OpenCount() const;

  // Forwards all that the stream holds by now: what a process wrote before it ended.
  void CatchUp(size_t stream);
  // Whether the stream carried its mark.
  bool Marked(size_t stream) const { return streams_[stream]->forwarder.marked(); }

  // Forwards the remains of every stream and closes them all.
  void FinishAll();

 private:
  struct Stream {
    int fd;
    LineForwarder forwarder;
  };
  // Reads what has come, in at most `reads` reads.
  void ReadAvailable(Stream *stream, int reads);
  void Close(Stream *stream);

  std::vector<std::unique_ptr<Stream>> streams_;
};

}  // namespace tarvo::launcher
