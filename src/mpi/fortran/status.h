/* Fortran statuses: five INTEGERs laid out as the C MPI_Status. C-compatible, like the
 * request numbers of requests.h. */
#pragma once

#include "mpi.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* Whether a Fortran status argument is MPI_STATUS_IGNORE or MPI_STATUSES_IGNORE: such an
   argument is never written. */
int MPIR_F_status_ignored(const void *status);
/* Copies count C statuses into the Fortran array unless it is an ignore marker. */
void MPIR_F_store_statuses(const MPI_Status *c, MPI_Fint *f, int count);

#if defined(__cplusplus)
}
#endif
