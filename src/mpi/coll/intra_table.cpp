// The table of every intracommunicator: the algorithms of src/mpi/coll/intra_*.
#include "mpi/coll/intra.h"
#include "mpi/comm/coll_table.h"

MPIR_Coll_table MPIR_Coll_intra_table = {
#define MPIR_COLL_SLOT(field, routine) MPIR_Intra_##field,
#include "mpi/coll/coll_slots.def"
    1,
};
