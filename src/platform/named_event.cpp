/*
 * Keeps each named event as a small file mapped into every process that opens it, so that setting
 * and waiting are atomic operations on shared memory, with a futex for sleeping. OpenNamedEvent
 * joins an existing file through HoldExisting, or prepares one with CreateTemporary and links it
 * into place; Wrap then turns the descriptor into a handle. The shared flock on that descriptor is
 * what counts as holding the event, so it is taken before the file is used and kept until the
 * destructor.
 */
#include "platform/named_event.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/detail/event_object.h"
#include "platform/host_state.h"
#include "platform/last_error.h"

namespace tarvo::platform {
namespace {

constexpr uint32_t kMagic = 0x7a4e5645;  // "EVNz"
constexpr size_t kMaxFileName = 240;

struct SharedEvent {
  uint32_t magic;
  uint32_t manual_reset;
  std::atomic<uint32_t> set;
  std::atomic<uint32_t> sequence;  // bumped by every set, the futex word
};
// Processes share these words, so they must not rely on a lock kept in one process's memory, and
// the futex needs a plain 32-bit word.
static_assert(std::atomic<uint32_t>::is_always_lock_free);

void FutexWake(std::atomic<uint32_t> *word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps only while the word still equals seen; a changed word returns at once. A wake, a time-out
// and a signal all look alike here, so the caller re-checks. 1500 ms becomes 1 s and 500000000 ns.
void FutexWait(std::atomic<uint32_t> *word, uint32_t seen, DWORD timeout_ms) {
  timespec relative{static_cast<time_t>(timeout_ms / 1000),
                    static_cast<long>(timeout_ms % 1000) * 1000000};
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT, seen,
          timeout_ms == INFINITE ? nullptr : &relative, nullptr, 0);
}

// Whether path still leads to the open file. Device and inode are compared because the name may
// have been removed and given to a new file since the open.
bool SameFile(int fd, const std::string &path) {
  struct stat open_file, named;
  return fstat(fd, &open_file) == 0 && open_file.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

class NamedEvent : public EventBase {
 public:
  NamedEvent(int fd, SharedEvent *shared, std::string path)
      : fd_(fd), shared_(shared), path_(std::move(path)) {}

  ~NamedEvent() override {
    // The last holder removes the name; the others still hold their shared locks.
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0 && SameFile(fd_, path_)) unlink(path_.c_str());
    munmap(shared_, sizeof(SharedEvent));
    close(fd_);
  }

  // The flag is stored before the sequence moves, so a waiter that read the old sequence either
  // finds the flag or is refused sleep by the futex. The futex reaches WaitOne in any process;
  // NotifyLocked serves only this object in this process.
  void Set() override {
    shared_->set.store(1);
    shared_->sequence.fetch_add(1);
    FutexWake(&shared_->sequence);
    std::lock_guard lock(mu_);
    NotifyLocked();
  }
  void Reset() override { shared_->set.store(0); }

  bool IsSignalledLocked() override { return shared_->set.load() != 0; }
  void AcquireLocked() override {
    if (!shared_->manual_reset) shared_->set.store(0);
  }
  bool ChangesElsewhere() const override { return true; }

  DWORD WaitOne(DWORD timeout_ms) override {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // Read before TryTake: a Set that falls between the two moves the sequence, so FutexWait
      // returns at once instead of missing it.
      uint32_t seen = shared_->sequence.load();
      if (TryTake()) return WAIT_OBJECT_0;
      DWORD left = INFINITE;
      if (timeout_ms != INFINITE) {
        auto now = std::chrono::steady_clock::now();
        // Checked after the attempt, so a time-out of 0 still tries once.
        if (now >= end) return WAIT_TIMEOUT;
        // Rounded up: 0.4 ms left sleeps 1 ms, where 0 would make the loop spin until the end.
        left = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
      }
      FutexWait(&shared_->sequence, seen, left);
    }
  }

 private:
  bool TryTake() {
    if (shared_->manual_reset) return shared_->set.load() != 0;
    uint32_t expected = 1;
    // A set wakes every sleeper, but the exchange from 1 to 0 succeeds for one; the rest go back
    // to sleep.
    return shared_->set.compare_exchange_strong(expected, 0);
  }

  int fd_;
  SharedEvent *shared_;
  std::string path_;
};

SharedEvent *Map(int fd) {
  void *memory = mmap(nullptr, sizeof(SharedEvent), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<SharedEvent *>(memory);
}

// A fresh event file under a temporary name, initialised before it gets its real name so that
// nobody ever sees it half made. Returns the descriptor (shared lock held) or -1.
int CreateTemporary(const std::string &directory, bool manual_reset, bool initially_set,
                    std::string &temporary) {
  // The leading dot keeps it apart from event files, which begin with ev-; mkostemp fills in the
  // X's in the caller's string.
  temporary = directory + "/.new-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  SharedEvent *shared = nullptr;
  if (ftruncate(fd, sizeof(SharedEvent)) != 0 || (shared = Map(fd)) == nullptr ||
      flock(fd, LOCK_SH) != 0) {
    int err = errno;
    unlink(temporary.c_str());
    close(fd);
    errno = err;
    return -1;
  }
  shared->magic = kMagic;
  shared->manual_reset = manual_reset;
  shared->set.store(initially_set);
  shared->sequence.store(0);
  munmap(shared, sizeof(SharedEvent));
  return fd;
}

// Takes a shared hold on an existing event file. 1: held and alive; 0: the file was gone or
// left over (removed if so), try again; -1: failure.
int HoldExisting(int fd, const std::string &path) {
  if (flock(fd, LOCK_SH) != 0) return -1;
  if (!SameFile(fd, path)) return 0;
  // Nobody else holding it means its last holder died without closing.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Compared again under the exclusive lock, so that a newer file of the same name is not
    // removed.
    if (SameFile(fd, path)) unlink(path.c_str());
    return 0;
  }
  // A failed conversion may have dropped the shared lock: take it again, and re-check.
  if (flock(fd, LOCK_SH) != 0) return -1;
  return SameFile(fd, path) ? 1 : 0;
}

HANDLE Wrap(int fd, const std::string &path, DWORD error) {
  SharedEvent *shared = Map(fd);
  if (shared == nullptr || shared->magic != kMagic) {
    if (shared) munmap(shared, sizeof(SharedEvent));
    close(fd);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  SetLastError(error);
  return new NamedEvent(fd, shared, path);
}

// The local host's state directory (made on demand), or empty when it cannot be reached.
std::string LocalHostDirectory() {
  HostDirectory host;
  if (ResolveHost(nullptr, &host) != ERROR_SUCCESS) return "";
  return host.dir.string();
}

HANDLE FailErrno(int fd) {
  DWORD error = WindowsErrorFromErrno(errno);
  if (fd >= 0) close(fd);
  SetLastError(error);
  return nullptr;
}

}  // namespace

// The name job/1 becomes ev-job%2F1. The percent sign is itself escaped, so two names never give
// the same file name. The limit counts the prefix and the escapes: 237 plain bytes fit, but only
// 79 escaped ones.
std::string NamedEventPath(const char *name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string file = "ev-";
  for (const char *p = name; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      file += static_cast<char>(c);
    } else {
      file += '%';
      file += kHex[c >> 4];
      file += kHex[c & 15];
    }
  }
  std::string directory = LocalHostDirectory();
  if (*name == '\0' || file.size() > kMaxFileName || directory.empty()) return "";
  return directory + "/objects/" + file;
}

HANDLE OpenNamedEvent(const char *name, NamedEventOpen mode, bool manual_reset,
                      bool initially_set) {
  if (*name == '\0') {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::string path = NamedEventPath(name);
  if (path.empty()) {
    SetLastError(LocalHostDirectory().empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::string directory = path.substr(0, path.rfind('/'));
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      int held = HoldExisting(fd, path);
      if (held < 0) return FailErrno(fd);
      // An existing event keeps its own reset mode and state; the arguments count only for a new
      // one.
      if (held == 1) return Wrap(fd, path, ERROR_ALREADY_EXISTS);
      close(fd);
      continue;
    }
    if (errno != ENOENT) return FailErrno(-1);
    if (mode == NamedEventOpen::kExisting) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (DWORD error = CreateDirectories(directory)) {
      SetLastError(error);
      return nullptr;
    }
    std::string temporary;
    fd = CreateTemporary(directory, manual_reset, initially_set, temporary);
    if (fd < 0) return FailErrno(-1);
    // link fails with EEXIST where rename would replace the other process's event.
    int linked = link(temporary.c_str(), path.c_str());
    int err = errno;
    unlink(temporary.c_str());
    if (linked == 0) return Wrap(fd, path, ERROR_SUCCESS);
    close(fd);
    if (err != EEXIST) {
      errno = err;
      return FailErrno(-1);
    }
    // Another process created it first: open theirs.
  }
}

}  // namespace tarvo::platform
