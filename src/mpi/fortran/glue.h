/* The Fortran glue (glue.f90, compiled by gfortran into the library) and the library side it
 * reports to. C-compatible, so that C test programs and the Fortran glue share one declaration
 * of each name. */
#pragma once

#include <stddef.h>

#if defined(__cplusplus)
extern "C" {
#endif

/* ---- Compiled by the Fortran compiler ---------------------------------------------------- */

/* Reports the addresses of two consecutive INTEGERs and two consecutive DOUBLE PRECISIONs to
   MPIR_Fortran_size_init. */
void mpir_fortran_size_probe(void);
/* Stores the compiler's .TRUE. and .FALSE. bit patterns. */
void mpir_fortran_truth_init(int *true_value, int *false_value);
/* Reports the address of the COMMON block of MPI_BOTTOM and the ignore words to
   MPIR_Fortran_common_init. */
void mpir_fortran_common_init(void);
/* The number of command-line arguments after the program name. */
int mpir_iargc(void);
/* Argument *index (0: the program name) into buffer[0..length), cut at length and padded with
   blanks; an index outside the command line gives blanks only. No terminator is written. */
void mpir_getarg(const int *index, char *buffer, size_t length);

/* ---- Library side ------------------------------------------------------------------------ */

/* Byte sizes of a Fortran INTEGER and DOUBLE PRECISION (4 and 8 with the shipped glue). */
extern int MPIR_Fortran_int_size;
extern int MPIR_Fortran_double_size;
/* The compiler's .TRUE. and .FALSE. as 32-bit words, probed at start-up. */
extern int MPIR_Fortran_true;
extern int MPIR_Fortran_false;
/* Addresses of the Fortran MPI_BOTTOM, MPI_STATUS_IGNORE and MPI_STATUSES_IGNORE words. */
extern void *MPIR_Fortran_bottom;
extern void *MPIR_Fortran_status_ignore;
extern void *MPIR_Fortran_statuses_ignore;

/* Called by the size probe: INTEGER size a2 - a1, DOUBLE PRECISION size d2 - d1, in bytes. */
void MPIR_Fortran_size_init(const void *a1, const void *a2, const void *d1, const void *d2);
/* Called by mpir_fortran_common_init with the first of the three INTEGER words. */
void MPIR_Fortran_common_init(void *first);

#if defined(__cplusplus)
}
#endif
