// The buffered-send pool: first fit with splitting inside the attached buffer, finished
// transfers reclaimed while searching, free neighbours merged.
#include "mpi/pt2pt/bsend_pool.h"

#include <cstring>
#include <vector>

#include "device/mpid.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"
#include "mpi/pt2pt/completion.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\bsendutil2)";
constexpr uint32_t kHeader = MPI_BSEND_OVERHEAD;

// What a block's request id names: the internal request that carries the block's transfer,
// the persistent request that holds the block across its starts (null for a one-off send),
// and whether a transfer is running out of it. A block reserved but not yet started, or whose
// start failed, has nothing to wait for.
struct Slot {
  MPID_SendHandle *request = nullptr;
  MPID_SendHandle *holder = nullptr;
  bool started = false;
};

unsigned char *pool_base = nullptr;  // the attached buffer, null when none
int pool_size = 0;
std::vector<Slot> slots;  // id - 1 indexes it

MPIR_BsendBlock *block_address(uint32_t offset) {
  return reinterpret_cast<MPIR_BsendBlock *>(pool_base + offset);
}
uint32_t block_offset(const MPIR_BsendBlock *block) {
  return static_cast<uint32_t>(reinterpret_cast<const unsigned char *>(block) - pool_base);
}

// A link damaged so that it leads outside the buffer reads as a header without guards.
MPIR_BsendHeader read(uint32_t offset) {
  MPIR_BsendHeader header{};
  if (offset <= static_cast<uint32_t>(pool_size - MPI_BSEND_OVERHEAD))
    std::memcpy(&header, pool_base + offset, sizeof header);
  return header;
}
void write(uint32_t offset, const MPIR_BsendHeader &header) {
  std::memcpy(pool_base + offset, &header, sizeof header);
}
bool guards_hold(const MPIR_BsendHeader &header) {
  return header.guard_head == MPIR_BSEND_GUARD_HEAD && header.guard_tail == MPIR_BSEND_GUARD_TAIL;
}
MPIR_BsendHeader free_header(uint32_t next, uint32_t prev, int32_t length) {
  return {MPIR_BSEND_GUARD_HEAD, next, prev, 0, length, 0, MPIR_BSEND_GUARD_TAIL};
}

int damaged(const char *walker) {
  return MPIR_RAISE(MPIR_COMM_WORLD, MPI_ERR_INTERN, MPIR_KIND_BSEND_CORRUPT, walker, walker);
}

// The slot of a block's request id, or null for a free block.
Slot *slot_of(const MPIR_BsendHeader &header) {
  if (header.request == 0 || header.request > slots.size()) return nullptr;
  Slot *slot = &slots[header.request - 1];
  return slot->request != nullptr ? slot : nullptr;
}

uint32_t new_slot(MPID_SendHandle *request) {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].request == nullptr) {
      slots[i] = {request, nullptr, false};
      return static_cast<uint32_t>(i + 1);
    }
  }
  slots.push_back({request, nullptr, false});
  return static_cast<uint32_t>(slots.size());
}

void free_internal(Slot *slot) {
  MPI_Request request = &slot->request->hdr;
  MPIR_Request_release(&request);
  *slot = Slot{};
}

// Joins a block with its free neighbours; the offset of the block that remains, or
// MPIR_BSEND_NONE once a damaged neighbour has been raised (its code in *code).
uint32_t MergeBlock(uint32_t offset, int *code) {
  MPIR_BsendHeader block = read(offset);
  if (block.prev != MPIR_BSEND_NONE) {
    MPIR_BsendHeader prev = read(block.prev);
    if (!guards_hold(prev)) {
      *code = damaged("MergeBlock");
      return MPIR_BSEND_NONE;
    }
    if (prev.request == 0) {
      prev.next = block.next;
      if (block.next != MPIR_BSEND_NONE) {
        MPIR_BsendHeader next = read(block.next);
        next.prev = block.prev;
        write(block.next, next);
      }
      prev.length += block.length + static_cast<int32_t>(kHeader);
      offset = block.prev;
      write(offset, prev);
      block = prev;
    }
  }
  if (block.next != MPIR_BSEND_NONE) {
    const MPIR_BsendHeader next = read(block.next);
    if (!guards_hold(next)) {
      *code = damaged("MergeBlock");
      return MPIR_BSEND_NONE;
    }
    if (next.request == 0) {
      if (next.next != MPIR_BSEND_NONE) {
        MPIR_BsendHeader after = read(next.next);
        after.prev = offset;
        write(next.next, after);
      }
      block.next = next.next;
      block.length += next.length + static_cast<int32_t>(kHeader);
      write(offset, block);
    }
  }
  return offset;
}

// Frees a busy block whose transfer has finished (or never began and has no holder).
void mark_free(uint32_t offset, MPIR_BsendHeader *header, Slot *slot) {
  free_internal(slot);
  header->request = 0;
  header->data = 0;
  write(offset, *header);
}

bool reclaimable(uint32_t offset, MPIR_BsendHeader *header) {
  Slot *slot = slot_of(*header);
  if (slot == nullptr || slot->holder != nullptr || !slot->started) return false;
  int error = MPI_SUCCESS;
  if (!MPIR_Request_test(&slot->request->hdr, &error)) return false;
  mark_free(offset, header, slot);
  return true;
}

// Whether a transfer that will free room is still running: without one, waiting for progress
// cannot help.
bool transfer_pending() {
  for (const Slot &slot : slots)
    if (slot.request != nullptr && slot.holder == nullptr && slot.started) return true;
  return false;
}

Slot *checked_slot(MPID_SendHandle *request, uint32_t *offset, MPIR_BsendHeader *header) {
  if (request->bsend_block == nullptr || pool_base == nullptr) return nullptr;
  *offset = block_offset(request->bsend_block);
  *header = read(*offset);
  if (!guards_hold(*header)) return nullptr;
  return slot_of(*header);
}

// Packs the user data into the request's block: 0, or the raised code.
int BsendCopyData(MPID_SendHandle *request, MPIR_Communicator *comm, void *buf, int count,
                  MPIR_Datatype *datatype, void **data, int *length) {
  if (request->bsend_block == nullptr || pool_base == nullptr)
    return MPIR_RAISE(comm, MPI_ERR_INTERN, MPIR_KIND_BSEND_DATA, nullptr);
  const uint32_t offset = block_offset(request->bsend_block);
  MPIR_BsendHeader header = read(offset);
  if (!guards_hold(header)) return damaged("BsendCopyData");
  // A message of no bytes packs nothing; MPI_Pack would count its elements against the room.
  int position = 0;
  if (int64_t{count} * datatype->size > 0) {
    if (const int code = MPI_Pack(buf, count, datatype->self, pool_base + header.data,
                                  header.length, &position, comm->handle))
      return code;
  }
  *data = pool_base + header.data;
  *length = position;
  header = read(offset);
  if (!guards_hold(header))
    return MPIR_RAISE(MPIR_COMM_WORLD, MPI_ERR_INTERN, MPIR_KIND_BSEND_PREPARE_END, nullptr);
  if (header.next != MPIR_BSEND_NONE && !guards_hold(read(header.next)))
    return MPIR_RAISE(MPIR_COMM_WORLD, MPI_ERR_INTERN, MPIR_KIND_BSEND_PREPARE_DATA_END, nullptr);
  return MPI_SUCCESS;
}

}  // namespace

int MPIR_BsendAttach(void *buffer, int size) {
  if (size < MPI_BSEND_OVERHEAD)
    return MPIR_Err_setmsg<MPI_ERR_OTHER, MPIR_KIND_BSEND_BUFFER_SMALL>(nullptr,
                                                                        MPI_BSEND_OVERHEAD);
  if (pool_base != nullptr)
    return MPIR_Err_setmsg<MPI_ERR_BUFFER, MPIR_KIND_BUFFER_ATTACHED>(nullptr);
  pool_base = static_cast<unsigned char *>(buffer);
  pool_size = size;
  write(0, free_header(MPIR_BSEND_NONE, MPIR_BSEND_NONE, size - MPI_BSEND_OVERHEAD));
  return MPI_SUCCESS;
}

int FreeBuffer(void **buffer, int *size) {
  if (pool_base != nullptr) {
    // Every header is checked before anything is waited for or freed, so that a damaged
    // pool stays attached as it was.
    for (uint32_t offset = 0; offset != MPIR_BSEND_NONE; offset = read(offset).next)
      if (!guards_hold(read(offset))) return damaged("FreeBuffer");
    for (uint32_t offset = 0; offset != MPIR_BSEND_NONE;) {
      const MPIR_BsendHeader header = read(offset);
      if (Slot *slot = slot_of(header)) {
        int error = MPI_SUCCESS;
        if (slot->started) MPID_SendComplete(slot->request, &error);
        // A persistent request loses its block with the buffer; a later start reports it.
        if (slot->holder != nullptr) slot->holder->bsend_block = nullptr;
        free_internal(slot);
      }
      offset = header.next;
    }
  }
  *buffer = pool_base;
  *size = pool_size;
  pool_base = nullptr;
  pool_size = 0;
  slots.clear();
  return MPI_SUCCESS;
}

// A block is as long as its data: headers are copied with memcpy, so nothing needs rounding,
// and every message fits in the room it was promised.
int BsendAlloc(int size, MPID_SendHandle *request, void **data) {
  if (size < 0) return MPIR_ERR_BUFFER_SPACE;
  while (pool_base != nullptr) {
    for (uint32_t offset = 0; offset != MPIR_BSEND_NONE;) {
      MPIR_BsendHeader header = read(offset);
      if (!guards_hold(header)) return damaged("BsendAlloc");
      if (header.request == 0 || reclaimable(offset, &header)) {
        int code = MPI_SUCCESS;
        offset = MergeBlock(offset, &code);
        if (offset == MPIR_BSEND_NONE) return code;
        header = read(offset);
      }
      if (header.request != 0 || header.length < size) {
        offset = header.next;
        continue;
      }
      MPID_SendHandle *internal = MPIR_Send_request_new(MPIR_REQ_SEND);
      if (internal == nullptr) return MPIR_ERR_EXHAUSTED;
      // The rest becomes a free block whenever it holds a header, so that k messages fit in
      // k blocks of header and data.
      if (header.length - size >= static_cast<int32_t>(kHeader)) {
        const uint32_t split = offset + kHeader + static_cast<uint32_t>(size);
        write(split, free_header(header.next, offset,
                                 header.length - size - static_cast<int32_t>(kHeader)));
        if (header.next != MPIR_BSEND_NONE) {
          MPIR_BsendHeader next = read(header.next);
          next.prev = split;
          write(header.next, next);
        }
        header.next = split;
        header.length = size;
      }
      header.request = new_slot(internal);
      header.data = offset + kHeader;
      write(offset, header);
      internal->bsend_block = block_address(offset);
      request->bsend_block = block_address(offset);
      *data = pool_base + header.data;
      return MPI_SUCCESS;
    }
    // Room comes back only when a running transfer ends; with none the pool stays full
    // however busy the network is.
    if (!transfer_pending()) break;
    MPID_DeviceCheck(0);
  }
  return MPIR_ERR_BUFFER_SPACE;
}

void MPIR_Bsend_hold(MPID_SendHandle *request) {
  uint32_t offset;
  MPIR_BsendHeader header;
  if (Slot *slot = checked_slot(request, &offset, &header)) slot->holder = request;
}

void MPIR_Bsend_release(MPID_SendHandle *request) {
  uint32_t offset;
  MPIR_BsendHeader header;
  Slot *slot = checked_slot(request, &offset, &header);
  request->bsend_block = nullptr;
  if (slot == nullptr) return;
  slot->holder = nullptr;
  int error = MPI_SUCCESS;
  // A running transfer is left to the walk, which reclaims the block once it has finished.
  if (slot->started && !MPIR_Request_test(&slot->request->hdr, &error)) return;
  mark_free(offset, &header, slot);
  int code;
  MergeBlock(offset, &code);
}

void MPIR_BsendStart(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                     int lrank, int tag, int context_id, int dest, MPID_SendHandle *request,
                     int *error) {
  *error = MPI_SUCCESS;
  if (dest == MPI_PROC_NULL) {
    request->hdr.is_complete = 1;
    return;
  }
  uint32_t offset;
  MPIR_BsendHeader header;
  Slot *slot = checked_slot(request, &offset, &header);
  if (slot == nullptr) {
    // Reports the missing block or the damaged header; nothing is sent.
    void *data;
    int length;
    *error = BsendCopyData(request, comm, buf, count, datatype, &data, &length);
    if (*error == MPI_SUCCESS)
      *error = MPIR_RAISE(comm, MPI_ERR_INTERN, MPIR_KIND_BSEND_DATA, nullptr);
    return;
  }
  // A persistent send's previous transfer still reads the block: it ends before the block is
  // written again.
  MPID_SendHandle *internal = slot->request;
  if (slot->started && !internal->hdr.is_complete) MPID_SendComplete(internal, error);
  slot->started = false;
  std::memset(internal, 0, sizeof *internal);
  internal->hdr.kind = MPIR_REQ_SEND;
  internal->hdr.ref_count = 1;
  internal->hdr.cookie = MPIR_REQUEST_COOKIE;
  internal->bsend_block = request->bsend_block;
  void *data = nullptr;
  int length = 0;
  *error = BsendCopyData(request, comm, buf, count, datatype, &data, &length);
  if (*error == MPI_SUCCESS) {
    MPID_IsendDatatype(comm, data, length, MPIR_Packed_type, lrank, tag, context_id, dest, internal,
                       error);
    if (*error != MPI_SUCCESS) {
      *error = MPIR_RAISE_CODE(comm, *error, nullptr);
    } else {
      slot->started = true;
    }
  }
  request->hdr.is_complete = 1;
}

int MPIR_Bsend_reserve(MPIR_Communicator *comm, int count, MPIR_Datatype *datatype,
                       MPID_SendHandle *request) {
  int promised = 0;
  {
    MPIR_UseReturnGuard use_return(comm);
    if (const int code = MPI_Pack_size(count, datatype->self, comm->handle, &promised)) return code;
  }
  int packed = 0;
  MPID_Pack_size(count, datatype, 0, &packed);  // fits: MPI_Pack_size counted more
  void *data;
  return BsendAlloc(packed, request, &data);
}

void MPIR_Bsend_isend(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                      int lrank, int tag, int context_id, int dest, MPID_SendHandle *request,
                      int *error) {
  *error = MPIR_Bsend_reserve(comm, count, datatype, request);
  if (*error != MPI_SUCCESS) return;
  MPIR_BsendStart(comm, buf, count, datatype, lrank, tag, context_id, dest, request, error);
  if (*error != MPI_SUCCESS) MPIR_Bsend_release(request);
}

bool MPIR_Bsend_header_at(uint32_t offset, MPIR_BsendHeader *header) {
  if (pool_base == nullptr || offset > static_cast<uint32_t>(pool_size - MPI_BSEND_OVERHEAD))
    return false;
  *header = read(offset);
  return true;
}
