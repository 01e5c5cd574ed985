// The slots of the collective table by number, and the routine name each one reports under.
#pragma once

enum MPIR_Coll_slot : int {
#define MPIR_COLL_SLOT(field, routine) MPIR_COLL_##field,
#include "mpi/coll/coll_slots.def"
  MPIR_COLL_SLOTS
};

inline constexpr const char *MPIR_Coll_routine[MPIR_COLL_SLOTS] = {
#define MPIR_COLL_SLOT(field, routine) routine,
#include "mpi/coll/coll_slots.def"
};
