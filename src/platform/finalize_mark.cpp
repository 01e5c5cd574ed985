/*
 * Remembers at start-up which pipe or socket the mark belongs to, and writes the mark there once
 * at the end. TakeFinalizeMark fills the shared state in held, and SendFinalizeMark uses it up
 * after checking that the descriptor still refers to the same object. Without a successful
 * TakeFinalizeMark, sending does nothing. held has no lock, so the two calls must not overlap.
 */
#include "platform/finalize_mark.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/job_secret.h"

namespace tarvo::platform {

namespace {

// Gives 32 hex digits; with the 16 characters of the prefix a mark has 48, within the limits
// IsFinalizeMark checks. More than 24 random bytes would exceed kLongestMark.
constexpr size_t kMarkRandomBytes = 16;
constexpr size_t kShortestMark = 16, kLongestMark = 64;

struct HeldMark {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string line;  // the mark and its line feed
};
HeldMark held;

// Device and inode together name the open object, whereas a descriptor number can be reused for
// another one.
bool Identify(int fd, dev_t *device, ino_t *inode) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) return false;
  *device = info.st_dev;
  *inode = info.st_ino;
  return true;
}

// write() with SIGPIPE held back, and taken away again when this write raised it.
void WriteWithoutSigpipe(int fd, const std::string &bytes) {
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigpending(&pending);
  // An instance of SIGPIPE that was pending before the write belongs to someone else. Pending
  // instances of this signal merge into one, so in that case none is taken away below.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t written;
  do {
    written = write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EPIPE && !was_pending) {
    const timespec now{0, 0};
    // The zero timeout collects the pending signal without waiting. This must precede the
    // restoring of the mask, which would otherwise deliver SIGPIPE and by default end the process.
    sigtimedwait(&pipe_only, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

}  // namespace

std::string MakeFinalizeMark() {
  unsigned char bytes[kMarkRandomBytes];
  FillRandom(bytes, sizeof bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string mark = "tarvo-finalized-";
  for (const unsigned char byte : bytes) {
    mark += kDigits[byte >> 4];
    mark += kDigits[byte & 15];
  }
  return mark;
}

bool IsFinalizeMark(std::string_view text) {
  if (text.size() < kShortestMark || text.size() > kLongestMark) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void TakeFinalizeMark() {
  // Cleared first, so that an early return leaves no mark from a previous call.
  held = HeldMark{};
  const char *mark = std::getenv(kFinalizeMarkVariable);
  if (mark == nullptr || !IsFinalizeMark(mark)) return;
  if (!Identify(kFinalizeMarkDescriptor, &held.device, &held.inode)) return;
  held.line = std::string(mark) + "\n";
  held.valid = true;
}

void SendFinalizeMark() {
  if (!held.valid) return;
  // Cleared before the checks and the write, so a second call sends nothing, whatever the outcome
  // of this one.
  held.valid = false;
  dev_t device;
  ino_t inode;
  // The program may have closed the descriptor and opened something of its own in its place.
  if (!Identify(kFinalizeMarkDescriptor, &device, &inode) || device != held.device ||
      inode != held.inode) {
    return;
  }
  WriteWithoutSigpipe(kFinalizeMarkDescriptor, held.line);
}

}  // namespace tarvo::platform
