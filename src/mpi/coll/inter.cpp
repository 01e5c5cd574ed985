// The intercommunicator table: no collective operation is defined over an intercommunicator,
// so every entry refuses with MPIR_ERR_COMM_INTER under its own operation's name. Called from a
// binding, whose use-return flag is set, the report only returns the code, and the binding raises
// it once.
#include "mpi/coll/coll_slots.h"
#include "mpi/comm/coll_table.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/raise.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\inter_fns)";

template <typename Routine, MPIR_Coll_slot Slot>
struct Refusal;

template <MPIR_Coll_slot Slot, typename... Args>
struct Refusal<int (*)(Args...), Slot> {
  // Nothing but the communicator is looked at.
  static int entry(Args... args) {
    return MPIR_RAISE_CODE(MPIR_Coll_comm_arg(args...), MPIR_ERR_COMM_INTER,
                           MPIR_Coll_routine[Slot]);
  }
};

}  // namespace

MPIR_Coll_table MPIR_Coll_inter_table = {
#define MPIR_COLL_SLOT(field, routine) \
  &Refusal<decltype(MPIR_Coll_table::field), MPIR_COLL_##field>::entry,
#include "mpi/coll/coll_slots.def"
    1,
};
