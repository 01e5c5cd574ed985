// The pack entries over the datatype walks: a packed stream at a position in a buffer, the
// position advanced by the bytes moved. Sizes are counted in 64 bits; what an int cannot hold
// is refused with MPI_ERR_COUNT.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "device/datatype_record.h"
#include "device/memory.h"
#include "device/pack_walk.h"
#include "device/transfer.h"

namespace {

// The address position bytes into buf, formed as an integer (buf may be null).
void *at_position(void *buf, int position) {
  return reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(buf) +
                                  static_cast<std::uintptr_t>(position));
}

// Packed temporaries are kept for the next message: a large block from the heap comes
// fresh from the system each time, and its first touch costs more than packing into it.
// Each block carries its capacity in a header; two blocks at most wait, the larger kept.
constexpr std::size_t kHeader = 16;  // keeps the data as aligned as the heap's blocks
constexpr int kKept = 2;
void *kept[kKept];

std::size_t capacity_of(void *block) {
  std::size_t capacity;
  std::memcpy(&capacity, block, sizeof capacity);
  return capacity;
}

}  // namespace

void *MPID_Packed_take(std::size_t size) {
  int best = -1;
  for (int i = 0; i < kKept; ++i)
    if (kept[i] != nullptr && capacity_of(kept[i]) >= size &&
        (best < 0 || capacity_of(kept[i]) < capacity_of(kept[best])))
      best = i;
  void *block = nullptr;
  if (best >= 0) {
    block = kept[best];
    kept[best] = nullptr;
  } else {
    if (size > SIZE_MAX - kHeader || (block = MPID_Heap_alloc(size + kHeader)) == nullptr)
      return nullptr;
    std::memcpy(block, &size, sizeof size);
  }
  return static_cast<char *>(block) + kHeader;
}

void MPID_Packed_give(void *buffer) {
  if (buffer == nullptr) return;
  void *block = static_cast<char *>(buffer) - kHeader;
  int slot = 0;
  for (int i = 1; i < kKept; ++i) {
    if (kept[slot] == nullptr) break;
    if (kept[i] == nullptr || capacity_of(kept[i]) < capacity_of(kept[slot])) slot = i;
  }
  if (kept[slot] != nullptr && capacity_of(kept[slot]) >= capacity_of(block)) {
    std::free(block);
    return;
  }
  std::free(kept[slot]);
  kept[slot] = block;
}

void MPID_Packed_release_all() {
  for (void *&block : kept) {
    std::free(block);
    block = nullptr;
  }
}

int MPID_Pack_size(int count, MPIR_Datatype *datatype, int, int *size) {
  const int64_t bytes = int64_t{count} * int64_t{datatype->size};
  if (bytes < 0 || bytes > INT_MAX) return MPI_ERR_COUNT;
  *size = static_cast<int>(bytes);
  return 0;
}

void MPID_Pack(void *buf, int count, MPIR_Datatype *datatype, void *outbuf, int outsize,
               int *position, MPIR_Communicator *, int, int, int, int *error) {
  if (*position < 0) {
    *error = MPI_ERR_ARG;
    return;
  }
  MPI_Aint written = 0;
  MPI_Aint reached = *position;
  const int code = MPIR_Pack_walk(buf, count, MPI_Aint{outsize} - *position, datatype,
                                  at_position(outbuf, *position), &written, &reached);
  // The walk writes no more than the room, so the position stays within outsize.
  *position = static_cast<int>(reached);
  if (code != 0) *error = code;
}

void MPID_Unpack(void *inbuf, int insize, MPIR_Communicator *, int *in_position, void *outbuf,
                 int count, MPIR_Datatype *datatype, int *out_position, int, int, int *error) {
  if (*in_position < 0 || *out_position < 0) {
    *error = MPI_ERR_ARG;
    return;
  }
  // A position at or beyond the end of the input leaves nothing to read.
  const MPI_Aint available = *in_position < insize ? MPI_Aint{insize} - *in_position : 0;
  MPI_Aint produced = 0, consumed = 0;
  const int code = MPIR_Unpack_buffer(at_position(inbuf, *in_position), available, count, datatype,
                                      outbuf, &produced, &consumed);
  // No more than the available bytes, which an int held.
  *in_position += static_cast<int>(produced);
  *out_position += static_cast<int>(produced);
  if (code != 0) *error = code;
}
