// The handle table: 256 blocks of 1024 entries; block 0 is static, the others are allocated
// when the free list runs dry and are never given back.
#include "mpi/core/handle_table.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "mpi/core/binding.h"

namespace {

constexpr int kBlockEntries = 1024;
constexpr int kBlockShift = 10;
constexpr int kBlocks = 256;
constexpr int kFirstOrdinary = 128;

MPIR_PtrEntry block0[kBlockEntries];
MPIR_PtrEntry *blocks[kBlocks] = {block0};

// Ends the free list. A free entry always has a link (to another entry or to this end), an
// entry in use never, so freeing twice is seen even for the last entry of the list.
MPIR_PtrEntry free_end;
MPIR_PtrEntry *avail = &free_end;

bool needs_init = true;
bool verbose = false;

// The table's failures below are raised on MPI_COMM_WORLD and reach its handler even inside a
// composite routine: each clears the world's use-return flag first.
MPIR_Binding report_binding(const char *routine) {
  MPIR_Error_clear_world_return_flag();
  return MPIR_Binding(routine, R"(src\util\ptrcvt)");
}

void report_outside(int handle) {
  MPIR_Binding b = report_binding(nullptr);
  b.raise(b.message<MPI_ERR_OTHER, MPIR_KIND_INDEX_INVALID>(handle));
}

void report_already_freed(int handle) {
  MPIR_Binding b = report_binding("Error in MPI object - already freed");
  b.raise(b.message<MPI_ERR_OTHER, MPIR_KIND_POINTER_FREED>(handle));
}

void report_exhausted() { report_binding(nullptr).raise(MPIR_ERR_POINTER_EXHAUSTED); }

void report_register_refused(const char *routine) { report_binding(routine).raise(MPI_ERR_INTERN); }

void init_once() {
  if (needs_init) MPIR_InitPointer();
}

unsigned long address(const void *p) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

// The entry of a handle, or null (after raising) when the handle lies outside the table.
MPIR_PtrEntry *entry_of(int handle) {
  const int block = handle >> kBlockShift;  // arithmetic shift: a negative handle stays negative
  if (block < 0 || block >= kBlocks || blocks[block] == nullptr) {
    report_outside(handle);
    return nullptr;
  }
  return &blocks[block][handle & (kBlockEntries - 1)];
}

// Takes an entry off the free list; false when it is not on it.
bool unlink_free(MPIR_PtrEntry *entry) {
  if (avail == entry) {
    avail = entry->next;
    return true;
  }
  for (MPIR_PtrEntry *p = avail; p != &free_end; p = p->next) {
    if (p->next == entry) {
      p->next = entry->next;
      return true;
    }
  }
  return false;
}

// Block 1 and later: entry 0 goes to the caller, 1..1023 become the free list.
int new_block(void *object) {
  int block = 1;
  while (block < kBlocks && blocks[block] != nullptr) ++block;
  MPIR_PtrEntry *entries =
      block < kBlocks ? new (std::nothrow) MPIR_PtrEntry[kBlockEntries] : nullptr;
  if (entries == nullptr) {
    report_exhausted();
    return 0;
  }
  const int base = block * kBlockEntries;
  for (int i = 0; i < kBlockEntries; ++i) entries[i] = {base + i, nullptr, &entries[i + 1]};
  entries[kBlockEntries - 1].next = &free_end;
  entries[0].ptr = object;
  entries[0].next = nullptr;
  blocks[block] = entries;
  avail = &entries[1];
  if (verbose)
    std::printf("Pointer %lx has idx %d from new block %d at %d\n", address(object), base, block,
                1);
  return base;
}

}  // namespace

void MPIR_InitPointer() {
  needs_init = false;
  for (int b = 1; b < kBlocks; ++b) {
    delete[] blocks[b];
    blocks[b] = nullptr;
  }
  for (int i = 0; i < kBlockEntries; ++i) block0[i] = {i, nullptr, nullptr};
  // 128..1023 first, then the numbers below 128 that no predefined object takes.
  for (int i = kFirstOrdinary; i < kBlockEntries - 1; ++i) block0[i].next = &block0[i + 1];
  block0[kBlockEntries - 1].next = &block0[1];
  for (int i = 1; i < kFirstOrdinary - 1; ++i) block0[i].next = &block0[i + 1];
  block0[kFirstOrdinary - 1].next = &free_end;
  avail = &block0[kFirstOrdinary];
}

void *MPIR_ToPointer(int handle) {
  init_once();
  if (handle >= 0 && handle < kBlockEntries) return block0[handle].ptr;
  MPIR_PtrEntry *entry = entry_of(handle);
  if (entry == nullptr) return nullptr;
  if (verbose)
    std::printf("ToPointer is %d for pointer %lx in block %d\n", handle, address(entry->ptr),
                handle >> kBlockShift);
  return entry->ptr;
}

int MPIR_FromPointer(void *object) {
  init_once();
  if (object == nullptr) return 0;
  if (avail == &free_end) return new_block(object);
  MPIR_PtrEntry *entry = avail;
  avail = entry->next;
  entry->next = nullptr;
  entry->ptr = object;
  if (verbose) std::printf("Pointer %lx has idx %d from avail list\n", address(object), entry->idx);
  return entry->idx;
}

void MPIR_RmPointer(int handle) {
  init_once();
  MPIR_PtrEntry *entry = entry_of(handle);
  if (entry == nullptr || handle == 0) return;
  if (entry->next != nullptr) {
    report_already_freed(handle);
    return;
  }
  entry->next = avail;
  entry->ptr = nullptr;
  avail = entry;
  if (verbose) std::printf("Removed idx %d in block %d\n", handle, handle >> kBlockShift);
}

void MPIR_RegPointerIdx(int handle, void *object) {
  init_once();
  // Predefined objects live in block 0; 0 itself is the null handle and never names one.
  if (handle <= 0 || handle >= kBlockEntries) {
    std::fprintf(stderr, "Internal error! Predefined index %d too large!\n", handle);
    report_register_refused("Handle value too large");
    return;
  }
  MPIR_PtrEntry *entry = &block0[handle];
  entry->ptr = object;
  entry->idx = handle;
  const bool was_free = unlink_free(entry);
  entry->next = nullptr;
  if (!was_free) {
    std::fprintf(stderr, "Internal Error: Index %d is a duplicate\n", handle);
    avail = &free_end;  // later handles come from new blocks
    report_register_refused("Handle value is a duplicate");
    return;
  }
  if (verbose) std::printf("Registered index %d with pointer %lx\n", handle, address(object));
}

void MPIR_Pointer_set_verbose(int on) { verbose = on != 0; }
