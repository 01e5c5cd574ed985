#include "launcher/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo::launcher {

namespace {

constexpr size_t kReadSize = 16384;
// A bounded number of reads per pass, so that one busy rank cannot hold up the others.
constexpr int kReadsPerPass = 8;

}  // namespace

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken destination loses the output, not the job
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
}

void LineForwarder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  const size_t last_newline = pending_.rfind('\n');
  if (last_newline != std::string::npos) {
    // Everything up to the last line feed goes out in one write, so nothing from another
    // stream can come between the pieces of a line.
    WriteAll(dest_, std::string_view(pending_).substr(0, last_newline + 1));
    pending_.erase(0, last_newline + 1);
  }
  if (pending_.size() >= kMaxLine) {
    WriteAll(dest_, pending_);
    pending_.clear();
  }
}

void LineForwarder::Finish() {
  WriteAll(dest_, pending_);
  pending_.clear();
}

OutputPump::~OutputPump() {
  for (auto &stream : streams_) Close(stream.get());
}

void OutputPump::Add(int fd, int dest) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  streams_.push_back(std::make_unique<Stream>(Stream{fd, LineForwarder(dest)}));
}

void OutputPump::Wait(int timeout_ms, const sigset_t *mask, std::vector<pollfd> *also) {
  // The caller's entries first, then the streams'.
  std::vector<pollfd> polled = also != nullptr ? *also : std::vector<pollfd>();
  const size_t own = polled.size();
  std::vector<Stream *> owners;
  for (auto &stream : streams_) {
    if (stream->fd < 0) continue;
    polled.push_back(pollfd{stream->fd, POLLIN, 0});
    owners.push_back(stream.get());
  }
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  const int ready = ppoll(polled.data(), polled.size(), &timeout, mask);
  for (size_t i = 0; i < own; ++i) (*also)[i].revents = ready > 0 ? polled[i].revents : 0;
  if (ready <= 0) return;
  for (size_t i = own; i < polled.size(); ++i) {
    if (polled[i].revents != 0) ReadAvailable(owners[i - own], kReadsPerPass);
  }
}

size_t OutputPump::OpenCount() const {
  size_t open = 0;
  for (const auto &stream : streams_) open += stream->fd >= 0 ? 1 : 0;
  return open;
}

void OutputPump::FinishAll() {
  for (auto &stream : streams_) {
    if (stream->fd >= 0) ReadAvailable(stream.get(), kReadsPerPass);
    Close(stream.get());
  }
}

void OutputPump::ReadAvailable(Stream *stream, int reads) {
  char buffer[kReadSize];
  for (int done = 0; done < reads; ++done) {
    const ssize_t got = read(stream->fd, buffer, sizeof buffer);
    if (got > 0) {
      stream->forwarder.Feed(std::string_view(buffer, static_cast<size_t>(got)));
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    Close(stream);  // end of stream, or an error that will not go away
    return;
  }
}

void OutputPump::Close(Stream *stream) {
  if (stream->fd < 0) return;
  stream->forwarder.Finish();
  close(stream->fd);
  stream->fd = -1;
}

}  // namespace tarvo::launcher
