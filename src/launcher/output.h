// Forwarding the ranks' output: whole lines, so that lines of different ranks never mix.
#pragma once

#include <poll.h>
#include <signal.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::launcher {

// Writes all of data to fd, retrying after interruptions; output nobody reads is dropped.
void WriteAll(int fd, std::string_view data);

// Collects the bytes of one stream and passes them on to dest a complete line at a time.
class LineForwarder {
 public:
  // A line longer than this is passed on in pieces rather than held without bound.
  static constexpr size_t kMaxLine = 64 * 1024;

  explicit LineForwarder(int dest) : dest_(dest) {}

  void Feed(std::string_view bytes);
  // Passes on what is left, a last line without its line feed.
  void Finish();

 private:
  int dest_;
  std::string pending_;
};

// Reads many pipes and forwards each through its own LineForwarder.
class OutputPump {
 public:
  OutputPump() = default;
  OutputPump(const OutputPump &) = delete;
  OutputPump &operator=(const OutputPump &) = delete;
  ~OutputPump();

  // Takes over fd (the read end of a pipe) and forwards it to dest.
  void Add(int fd, int dest);

  // Waits up to timeout_ms for output or for an event on one of *also (whose revents it sets),
  // with the signal mask *mask in force meanwhile (so a signal blocked outside ends the wait),
  // and forwards what has arrived.
  void Wait(int timeout_ms, const sigset_t *mask, std::vector<pollfd> *also = nullptr);

  // Streams not yet at their end.
  size_t OpenCount() const;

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
