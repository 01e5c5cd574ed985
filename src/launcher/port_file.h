// The file into which rank 0 writes its control port: "%d\n" followed by a NUL byte, at the
// start of a file that exists before rank 0 starts.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::launcher {

struct PortReading {
  enum State { kIncomplete, kComplete, kInvalid } state = kIncomplete;
  int port = 0;         // kComplete
  std::string problem;  // kInvalid
};

// Reads what rank 0 has written so far. It may still be writing, so a proper beginning of the
// record is incomplete, not invalid.
PortReading ParsePortRecord(std::string_view bytes);

// A private directory holding the empty port file; both are removed again on destruction.
class PortFile {
 public:
  PortFile() = default;
  PortFile(const PortFile &) = delete;
  PortFile &operator=(const PortFile &) = delete;
  ~PortFile();

  // Makes the directory below $TMPDIR (else /tmp) and the empty file in it.
  bool Create(std::string *error);

  const std::string &path() const { return path_; }

  PortReading Read() const;

 private:
  std::string directory_;
  std::string path_;
};

}  // namespace tarvo::launcher
