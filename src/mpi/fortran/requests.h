/* Fortran requests: a request is known to Fortran by a handle number kept in its header for
 * its whole life. C-compatible, so that test programs in C can hand their requests to
 * Fortran. */
#pragma once

#include "mpi.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* Stores the request's Fortran number into *index (0 for a null request), giving the request
   one on first use. Returns 0, or the exhaustion code already raised when the table is full. */
int MPIR_Request_to_index(MPI_Request request, MPI_Fint *index);
/* The request of a Fortran number (null for 0; a bad number is reported by the table). */
MPI_Request MPIR_Request_from_index(MPI_Fint index);

#if defined(__cplusplus)
}
#endif
