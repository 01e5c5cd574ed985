// The communicator queries: size, rank and group of the local group (failures raised on
// MPI_COMM_WORLD), the remote group's size and group, and the intercommunicator test.
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/group/group.h"

extern "C" int MPI_Comm_size(MPI_Comm comm, int *size) {
  MPIR_Binding b("MPI_COMM_SIZE", R"(src\context\comm_size)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  if (size == nullptr) return b.raise_on_world(MPI_ERR_ARG);
  *size = record->local_group->np;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_rank(MPI_Comm comm, int *rank) {
  MPIR_Binding b("MPI_COMM_RANK", R"(src\context\comm_rank)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  if (rank == nullptr) return b.raise_on_world(MPI_ERR_ARG);
  *rank = record->local_rank;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_group(MPI_Comm comm, MPI_Group *group) {
  MPIR_Binding b("MPI_COMM_GROUP", R"(src\context\comm_group)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  if (group == nullptr) return b.raise_on_world(MPI_ERR_ARG);
  ++record->local_group->ref_count;
  *group = record->local_group->self;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_test_inter(MPI_Comm comm, int *flag) {
  MPIR_Binding b("MPI_COMM_TEST_INTER", R"(src\context\comm_testic)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  if (flag == nullptr) return b.raise(MPI_ERR_ARG);
  *flag = record->comm_type == MPIR_INTER ? 1 : 0;
  return MPI_SUCCESS;
}

namespace {

// The remote queries' shared preamble, which reports under the remote size's source: 0 with
// the intercommunicator set on b, else the code raised.
int check_remote(MPIR_Binding &b, MPI_Comm comm) {
  MPIR_Binding preamble(b.routine(), R"(src\context\comm_rsize)");
  if (!preamble.check_comm(comm)) return preamble.code();
  if (preamble.comm()->comm_type != MPIR_INTER) return preamble.raise(MPIR_ERR_COMM_INTRA);
  b.set_comm(preamble.comm());
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Comm_remote_size(MPI_Comm comm, int *size) {
  MPIR_Binding b("MPI_COMM_REMOTE_SIZE", R"(src\context\comm_rsize)");
  if (const int code = check_remote(b, comm)) return code;
  MPIR_Communicator *record = b.comm();
  if (size == nullptr) return b.raise(MPI_ERR_ARG);
  *size = record->group->np;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_remote_group(MPI_Comm comm, MPI_Group *group) {
  MPIR_Binding b("MPI_COMM_REMOTE_GROUP", R"(src\context\comm_rgroup)");
  if (const int code = check_remote(b, comm)) return code;
  MPIR_Communicator *record = b.comm();
  if (group == nullptr) return b.raise(MPI_ERR_ARG);
  ++record->group->ref_count;
  *group = record->group->self;
  return MPI_SUCCESS;
}
