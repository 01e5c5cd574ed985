// Fortran requests and statuses: a request is known to Fortran by a handle number kept in its
// header for its whole life; a status is five INTEGERs laid out as the C MPI_Status.
#pragma once

#include <cstddef>

#include "mpi.h"

// Stores the request's Fortran number into *index (0 for a null request), giving the request
// one on first use. Returns 0, or the exhaustion code already raised when the table is full.
int MPIR_Request_to_index(MPI_Request request, MPI_Fint *index);
// The request of a Fortran number (null for 0; a bad number is reported by the table).
MPI_Request MPIR_Request_from_index(MPI_Fint index);

// Whether a Fortran status argument is MPI_STATUS_IGNORE or MPI_STATUSES_IGNORE: such an
// argument is never written.
bool MPIR_F_status_ignored(const void *status);
// Copies count C statuses into the Fortran array unless it is an ignore marker.
void MPIR_F_store_statuses(const MPI_Status *c, MPI_Fint *f, int count);

// Work arrays of the array entries: 32 elements in place, exactly count from the heap beyond.
template <typename T>
class MPIR_F_work {
 public:
  explicit MPIR_F_work(int count);
  ~MPIR_F_work();
  MPIR_F_work(const MPIR_F_work &) = delete;
  MPIR_F_work &operator=(const MPIR_F_work &) = delete;
  T *data() const { return data_; }
  bool ok() const { return data_ != nullptr; }

 private:
  T fixed_[32];
  T *data_;
};
