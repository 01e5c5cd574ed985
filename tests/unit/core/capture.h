// Captures what the code under test writes to standard output or standard error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

class OutputCapture {
 public:
  // fd is 1 (standard output) or 2 (standard error).
  explicit OutputCapture(int fd) : fd_(fd), file_(std::tmpfile()) {
    std::fflush(stream());
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~OutputCapture() {
    if (saved_ >= 0) finish();
    std::fclose(file_);
  }
  OutputCapture(const OutputCapture &) = delete;
  OutputCapture &operator=(const OutputCapture &) = delete;

  // Restores the stream and returns everything written since the capture began.
  std::string finish() {
    std::fflush(stream());
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  FILE *stream() const { return fd_ == 1 ? stdout : stderr; }
  int fd_;
  FILE *file_;
  int saved_ = -1;
};
