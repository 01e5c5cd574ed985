// The buffered-send pool: blocks laid out inside the buffer that MPI_Buffer_attach gave, each a
// 28-byte header (MPI_BSEND_OVERHEAD) followed by its data. A header is seven 32-bit words:
// two guards, the links as offsets inside the buffer, the id of the internal request that
// carries the block's transfer (0 for a free block), the data length and the data offset. The
// words are copied in and out with memcpy, so the user's buffer needs no alignment.
#pragma once

#include <cstdint>

#include "mpi/pt2pt/request.h"

constexpr unsigned MPIR_BSEND_GUARD_HEAD = 0xfea7600d;
constexpr unsigned MPIR_BSEND_GUARD_TAIL = 0xcadd5ac9;
constexpr uint32_t MPIR_BSEND_NONE = 0xffffffff;  // no next or previous block

struct MPIR_BsendHeader {
  uint32_t guard_head;
  uint32_t next;     // offset of the next block, or MPIR_BSEND_NONE
  uint32_t prev;     // offset of the previous block, or MPIR_BSEND_NONE
  uint32_t request;  // internal request id, 0 for a free block
  int32_t length;    // bytes of data after the header
  uint32_t data;     // offset of the data, set when the block is handed out
  uint32_t guard_tail;
};
static_assert(sizeof(MPIR_BsendHeader) == MPI_BSEND_OVERHEAD);

// The body of MPI_Buffer_attach once a negative size has been refused: returns a code without
// raising it.
int MPIR_BsendAttach(void *buffer, int size);

// Waits for every transfer started out of the pool, then hands back the buffer and its size
// (null and 0 when none is attached) and empties the pool. A damaged header is raised under
// "FreeBuffer" and returned; the pool then stays attached.
int FreeBuffer(void **buffer, int *size);

// Reserves a block of `size` bytes for `request`, reclaiming finished transfers on the way:
// 0, MPIR_ERR_EXHAUSTED or MPIR_ERR_BUFFER_SPACE (returned, not raised), or the raised code of a
// damaged header.
int BsendAlloc(int size, MPID_SendHandle *request, void **data);

// Reserves the block of a message: the bytes MPI_Pack writes for it, so that a message fits
// in MPI_Pack_size + MPI_BSEND_OVERHEAD and in count x size + MPI_BSEND_OVERHEAD alike.
// MPI_Pack_size makes the datatype's checks, its failure returned rather than handled; then
// BsendAlloc's codes.
int MPIR_Bsend_reserve(MPIR_Communicator *comm, int count, MPIR_Datatype *datatype,
                       MPID_SendHandle *request);

// A persistent buffered send's block stays reserved across its starts: the walk never
// reclaims it, and each start first waits for the previous transfer out of it.
void MPIR_Bsend_hold(MPID_SendHandle *request);

// Gives back the block of a request: at once when no transfer out of it is running, else as
// soon as that transfer has finished. The request loses its link to the block.
void MPIR_Bsend_release(MPID_SendHandle *request);

// Packs the user data into the request's block and starts its transfer; the user's request
// is complete as soon as the data lies in the pool. A missing block, a damaged header or a
// failed pack sends nothing and gives its code in *error. The device's send argument list,
// so that it serves as a persistent request's start routine.
void MPIR_BsendStart(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                     int lrank, int tag, int context_id, int dest, MPID_SendHandle *request,
                     int *error);

// MPI_Ibsend's start: reserves a block of the packed size, then MPIR_BsendStart; a failed
// start gives its block back.
void MPIR_Bsend_isend(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                      int lrank, int tag, int context_id, int dest, MPID_SendHandle *request,
                      int *error);

// Read access for the tests: the header at `offset` of the attached buffer (false when no
// buffer is attached or the offset lies outside it).
bool MPIR_Bsend_header_at(uint32_t offset, MPIR_BsendHeader *header);
