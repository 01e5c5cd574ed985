// MPI_Comm_set_name and MPI_Comm_get_name.
#include "mpi/comm/comm_name.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mpi.h"
#include "mpi/comm/comm_list.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/comm_check.h"
#include "mpi/core/raise.h"

namespace {

constexpr size_t kLongestName = MPI_MAX_OBJECT_NAME - 1;
constexpr char kHiddenSuffix[] = "_collective";

// The name cut to the longest name, then as much of the suffix as still fits.
void hidden_name_of(const char *name, char (&hidden)[MPI_MAX_OBJECT_NAME]) {
  const size_t base = strnlen(name, kLongestName);
  const size_t suffix = std::min(sizeof kHiddenSuffix - 1, kLongestName - base);
  std::memcpy(hidden, name, base);
  std::memcpy(hidden + base, kHiddenSuffix, suffix);
  hidden[base + suffix] = '\0';
}

}  // namespace

int MPIR_Comm_set_name_rec(MPIR_Communicator *comm, const char *name) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_name)";
  int code = MPI_SUCCESS;
  char *copy = nullptr;
  if (name != nullptr) {
    copy = new (std::nothrow) char[std::strlen(name) + 1];
    if (copy != nullptr)
      std::strcpy(copy, name);
    else
      code = MPIR_RAISE_CODE(comm, MPIR_ERR_EXHAUSTED, "MPI_COMM_SET_NAME");
  }
  delete[] comm->name;
  comm->name = copy;
  if (MPIR_Communicator *hidden = comm->coll_comm; hidden != nullptr && hidden != comm) {
    char hidden_name[MPI_MAX_OBJECT_NAME];
    if (copy != nullptr) hidden_name_of(copy, hidden_name);
    MPIR_Comm_set_name_rec(hidden, copy != nullptr ? hidden_name : nullptr);
  }
  ++MPIR_Comm_list.sequence;
  return code;
}

extern "C" int MPI_Comm_set_name(MPI_Comm comm, const char *name) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_name)";
  constexpr char kRoutine[] = "MPI_COMM_SET_NAME";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  return MPIR_Comm_set_name_rec(record, name);
}

extern "C" int MPI_Comm_get_name(MPI_Comm comm, char *name, int *resultlen) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\context\comm_name)";
  constexpr char kRoutine[] = "MPI_COMM_GET_NAME";
  MPIR_Communicator *record;
  if (const int code = MPIR_Comm_check(comm, kRoutine, &record))
    return MPIR_RAISE_CODE(nullptr, code, kRoutine);
  const char *stored = record->name != nullptr ? record->name : "";
  const int length = static_cast<int>(std::min(std::strlen(stored), kLongestName));
  std::memcpy(name, stored, length);
  name[length] = '\0';
  *resultlen = length;
  return MPI_SUCCESS;
}
