#include "mpi/pt2pt/checks.h"

#include "mpi/comm/communicator.h"
#include "mpi/datatype/type_binding.h"

bool MPIR_Check_message(MPIR_Binding &b, const MPIR_Msg_checks &checks, MPI_Comm comm,
                        MPI_Datatype datatype, int count, int tag, int rank, MPIR_Datatype **type,
                        int line) {
  if (!b.check_comm(comm, line)) return false;
  if (checks.datatype && !MPIR_Check_type(b, datatype, type, line)) return false;
  if (checks.count) b.check_count(count);
  if (checks.envelope != MPIR_Envelope::unchecked) {
    const bool receive = checks.envelope == MPIR_Envelope::receive;
    const int lowest_tag = receive ? MPI_ANY_TAG : 0;
    if (tag < lowest_tag || tag > MPIR_TAG_UB)
      b.fail(b.message<MPI_ERR_TAG, MPIR_KIND_TAG_INVALID>(tag));
    const int lowest_rank = receive ? MPI_ANY_SOURCE : MPI_PROC_NULL;
    if (rank < lowest_rank || rank >= b.comm()->np)
      b.fail(b.message<MPI_ERR_RANK, MPIR_KIND_RANK_INVALID>(rank));
  }
  return !b.raise_pending(line);
}
