/* The facts of the Fortran representation that only the Fortran compiler knows, probed during
 * start-up (fortran_probes.f90, compiled by gfortran into the library) and kept by the library
 * side (fortran_facts.cpp). C-compatible, so that C test programs and the probes share one
 * declaration of each name. */
#pragma once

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

/* ---- Library side ------------------------------------------------------------------------ */

/* Byte sizes of a Fortran INTEGER and DOUBLE PRECISION (4 and 8 with the shipped probes). */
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
