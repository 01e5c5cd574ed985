/* The Fortran glue seen from C, as the start-up of a C program uses it: the probed sizes and
 * truth values, and the COMMON block of the special constants. */
#include <stdio.h>

#include "mpi/core/fortran_facts.h"

/* The COMMON block of mpif.h, as the library exports it. */
extern int mpir_special_[3];

static int failures;

#define EXPECT(cond)                                                      \
  do {                                                                    \
    if (!(cond)) {                                                        \
      fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                         \
    }                                                                     \
  } while (0)

int main(void) {
  mpir_fortran_size_probe();
  EXPECT(MPIR_Fortran_int_size == 4);
  EXPECT(MPIR_Fortran_double_size == 8);

  /* gfortran's LOGICAL: .TRUE. is 1, .FALSE. is 0; the probe writes both words. */
  MPIR_Fortran_true = MPIR_Fortran_false = 12345;
  mpir_fortran_truth_init(&MPIR_Fortran_true, &MPIR_Fortran_false);
  EXPECT(MPIR_Fortran_true == 1);
  EXPECT(MPIR_Fortran_false == 0);

  mpir_fortran_common_init();
  EXPECT(MPIR_Fortran_bottom == (void *)&mpir_special_[0]);
  EXPECT(MPIR_Fortran_status_ignore == (void *)&mpir_special_[1]);
  EXPECT(MPIR_Fortran_statuses_ignore == (void *)&mpir_special_[2]);

  if (failures) fprintf(stderr, "%d failures\n", failures);
  return failures ? 1 : 0;
}
