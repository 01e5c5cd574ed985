// Block pools. A chunk is one heap allocation: its header, then its blocks back to back. A free
// block starts with a guard word, the link to the next free block and a second guard word; a
// block in use belongs entirely to its owner.
#include "device/block_pool.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kHeadGuard = 0xdeadbeef;
constexpr std::uint32_t kTailGuard = 0xbeeffeed;
constexpr unsigned char kFreshFill = 0xEA;
constexpr std::size_t kAlignment = 16;

// Where the three words of a free block lie. The fields are read and written as raw bytes:
// the block may have held any record before it came back.
struct FreeLayout {
  std::uint32_t head_guard;
  void *next;
  std::uint32_t tail_guard;
};

struct alignas(kAlignment) Chunk {
  Chunk *next;
  std::size_t bytes;  // bytes of its blocks
  int count;          // its blocks
};

constexpr std::size_t round_up(std::size_t n) {
  return (n + kAlignment - 1) / kAlignment * kAlignment;
}

template <typename T>
T read_field(const void *block, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char *>(block) + offset, sizeof value);
  return value;
}

template <typename T>
void write_field(void *block, std::size_t offset, T value) {
  std::memcpy(static_cast<char *>(block) + offset, &value, sizeof value);
}

void mark_free(void *block, void *next) {
  write_field(block, offsetof(FreeLayout, head_guard), kHeadGuard);
  write_field(block, offsetof(FreeLayout, next), next);
  write_field(block, offsetof(FreeLayout, tail_guard), kTailGuard);
}

[[noreturn]] void corrupted(int which) {
  std::fprintf(stderr, "Corrupted memory (%d)!", which);
  std::fflush(stderr);
  std::fflush(stdout);
  _exit(15);
}

// Adds one chunk of `count` blocks; the free list stays empty when it cannot be allocated.
void MPID_SBgrow(MPID_SBHeader *pool, unsigned size, int count) {
  pool->avail = nullptr;
  if (count <= 0 || static_cast<std::size_t>(count) > (SIZE_MAX - sizeof(Chunk)) / size) return;
  const std::size_t block_bytes = std::size_t{size} * static_cast<std::size_t>(count);
  const std::size_t total = sizeof(Chunk) + block_bytes;
  void *memory = ::operator new (total, std::align_val_t{kAlignment}, std::nothrow);
  if (memory == nullptr) return;
  std::memset(memory, kFreshFill, total);
  Chunk *chunk = new (memory) Chunk{static_cast<Chunk *>(pool->chunks), block_bytes, count};
  pool->chunks = chunk;

  char *first = static_cast<char *>(memory) + sizeof(Chunk);
  for (int i = 0; i < count; ++i) {
    char *block = first + std::size_t{size} * static_cast<std::size_t>(i);
    mark_free(block, i + 1 < count ? block + size : nullptr);
  }
  pool->avail = first;
  pool->nfree += count;
}

}  // namespace

MPID_SBHeader *MPID_SBinit(unsigned size, int initial, int incr) {
  if (size > UINT_MAX - kAlignment) return nullptr;
  size = static_cast<unsigned>(round_up(std::max<std::size_t>(size, sizeof(FreeLayout))));

  auto *pool = new (std::nothrow) MPID_SBHeader{};
  if (pool == nullptr) return nullptr;
  pool->size = size;
  // A pool that grew by nothing would report every later allocation as out of memory.
  pool->incr = std::max(incr, 1);
  if (initial > 0) {
    MPID_SBgrow(pool, size, initial);
    if (pool->avail == nullptr) {
      delete pool;
      return nullptr;
    }
  }
  return pool;
}

void *MPID_SBalloc(MPID_SBHeader *pool) {
  if (pool->avail == nullptr) {
    MPID_SBgrow(pool, pool->size, pool->incr);
    if (pool->avail == nullptr) return nullptr;
  }
  void *block = pool->avail;
  if (read_field<std::uint32_t>(block, offsetof(FreeLayout, head_guard)) != kHeadGuard)
    corrupted(1);
  if (read_field<std::uint32_t>(block, offsetof(FreeLayout, tail_guard)) != kTailGuard)
    corrupted(2);
  pool->avail = read_field<void *>(block, offsetof(FreeLayout, next));
  ++pool->ninuse;
  --pool->nfree;
  return block;
}

void MPID_SBfree(MPID_SBHeader *pool, void *block) {
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  if (address < 1024) {
    std::printf("Suspicious pointer %lx in MPID_SBfree\n", static_cast<unsigned long>(address));
    return;
  }
  mark_free(block, pool->avail);
  pool->avail = block;
  ++pool->nfree;
  --pool->ninuse;
}

void MPID_SBdestroy(MPID_SBHeader *pool) {
  if (pool == nullptr) return;
  for (auto *chunk = static_cast<Chunk *>(pool->chunks); chunk != nullptr;) {
    Chunk *next = chunk->next;
    chunk->~Chunk();
    ::operator delete (static_cast<void *>(chunk), std::align_val_t{kAlignment});
    chunk = next;
  }
  delete pool;
}
