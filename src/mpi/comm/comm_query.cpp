// The communicator queries: size, rank and group of the local group (failures raised on
// MPI_COMM_WORLD), the remote group's size and group, and the intercommunicator test.
#include "mpi.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/raise.h"
#include "mpi/group/group.h"

extern "C" int MPI_Comm_size(MPI_Comm comm, int *size) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_size)";
  constexpr char kRoutine[] = "MPI_COMM_SIZE";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (size == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  *size = record->local_group->np;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_rank(MPI_Comm comm, int *rank) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_rank)";
  constexpr char kRoutine[] = "MPI_COMM_RANK";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (rank == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  *rank = record->local_rank;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_group(MPI_Comm comm, MPI_Group *group) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_group)";
  constexpr char kRoutine[] = "MPI_COMM_GROUP";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (group == nullptr) return MPIR_RAISE_CODE(nullptr, MPI_ERR_ARG, kRoutine);
  ++record->local_group->ref_count;
  *group = record->local_group->self;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_test_inter(MPI_Comm comm, int *flag) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_testic)";
  constexpr char kRoutine[] = "MPI_COMM_TEST_INTER";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  if (flag == nullptr) return MPIR_RAISE_CODE(record, MPI_ERR_ARG, kRoutine);
  *flag = record->comm_type == MPIR_INTER ? 1 : 0;
  return MPI_SUCCESS;
}

namespace {

// The remote queries' shared preamble: the record of an intercommunicator, else the code
// raised.
int remote_record(MPI_Comm comm, const char *routine, MPIR_Communicator **record) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_rsize)";
  if (const int code = MPIR_Comm_check(comm, routine, record))
    return MPIR_RAISE_CODE(nullptr, code, routine);
  if ((*record)->comm_type != MPIR_INTER)
    return MPIR_RAISE_CODE(*record, MPIR_ERR_COMM_INTRA, routine);
  return MPI_SUCCESS;
}

}  // namespace

extern "C" int MPI_Comm_remote_size(MPI_Comm comm, int *size) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_rsize)";
  constexpr char kRoutine[] = "MPI_COMM_REMOTE_SIZE";
  MPIR_Communicator *record;
  if (const int code = remote_record(comm, kRoutine, &record)) return code;
  if (size == nullptr) return MPIR_RAISE_CODE(record, MPI_ERR_ARG, kRoutine);
  *size = record->group->np;
  return MPI_SUCCESS;
}

extern "C" int MPI_Comm_remote_group(MPI_Comm comm, MPI_Group *group) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_rgroup)";
  constexpr char kRoutine[] = "MPI_COMM_REMOTE_GROUP";
  MPIR_Communicator *record;
  if (const int code = remote_record(comm, kRoutine, &record)) return code;
  if (group == nullptr) return MPIR_RAISE_CODE(record, MPI_ERR_ARG, kRoutine);
  ++record->group->ref_count;
  *group = record->group->self;
  return MPI_SUCCESS;
}
