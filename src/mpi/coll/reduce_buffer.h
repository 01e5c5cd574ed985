// The buffers of the reductions: the bytes that count elements of a datatype cover, the
// temporaries that hold such elements, and the copy from one buffer to another.
#pragma once

#include "mpi.h"

struct MPIR_Datatype;

// Bytes [offset, offset + bytes) relative to a buffer's address hold the data of its elements.
struct MPIR_Coll_span {
  MPI_Aint offset;
  MPI_Aint bytes;
};

// The span of count elements: from the lowest to the highest byte any element's data touches,
// which lies outside lb and ub when LB and UB markers narrow the extent. All in 64 bits; false
// for a negative count or a span that does not fit. An empty span for no data.
bool MPIR_Coll_data_span(const MPIR_Datatype *type, int count, MPIR_Coll_span *span);

// A temporary for count elements: one block over their span, addressed so that the data lies
// where it lies in a user buffer. A scratch block of the datatype layer (MPIR_Type_scratch_take),
// given back with the object, on every path.
class MPIR_Coll_temp {
 public:
  MPIR_Coll_temp(const MPIR_Datatype *type, int count);
  ~MPIR_Coll_temp();
  MPIR_Coll_temp(const MPIR_Coll_temp &) = delete;
  MPIR_Coll_temp &operator=(const MPIR_Coll_temp &) = delete;

  // False when the span does not fit or no memory was had.
  bool ok() const { return block_ != nullptr; }
  // The address to pass as the buffer.
  void *buffer() const { return buffer_; }

 private:
  void *block_ = nullptr;
  void *buffer_ = nullptr;
};

// Copies count elements between two buffers of the datatype, only the bytes its data
// occupies. Returns 0, or MPI_ERR_TYPE for a record the walk cannot take.
int MPIR_Coll_copy(void *to, const void *from, const MPIR_Datatype *type, int count);
