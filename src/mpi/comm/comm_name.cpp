// MPI_Comm_set_name and MPI_Comm_get_name.
#include "mpi/comm/comm_name.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mpi.h"
#include "mpi/comm/comm_list.h"
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"

namespace {

// One character is held back for the terminating null.
constexpr size_t kLongestName = MPI_MAX_OBJECT_NAME - 1;
constexpr char kHiddenSuffix[] = "_collective";

// The name cut to the longest name, then as much of the suffix as still fits.
void hidden_name_of(const char *name, char (&hidden)[MPI_MAX_OBJECT_NAME]) {
  const size_t base = strnlen(name, kLongestName);
  // The suffix has 11 characters: a 60-character name leaves room for 3 of them and ends in "_co",
  // while a name of 52 or fewer gets it whole.
  const size_t suffix = std::min(sizeof kHiddenSuffix - 1, kLongestName - base);
  std::memcpy(hidden, name, base);
  std::memcpy(hidden + base, kHiddenSuffix, suffix);
  hidden[base + suffix] = '\0';
}

}  // namespace

int MPIR_Comm_set_name_rec(MPIR_Communicator *comm, const char *name) {
  MPIR_Binding b("MPI_COMM_SET_NAME", R"(src\context\comm_name)");
  b.set_comm(comm);
  int code = MPI_SUCCESS;
  char *copy = nullptr;
  if (name != nullptr) {
    copy = new (std::nothrow) char[std::strlen(name) + 1];
    if (copy != nullptr)
      std::strcpy(copy, name);
    else
      code = b.raise(MPIR_ERR_EXHAUSTED);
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
  MPIR_Binding b("MPI_COMM_SET_NAME", R"(src\context\comm_name)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  return MPIR_Comm_set_name_rec(record, name);
}

extern "C" int MPI_Comm_get_name(MPI_Comm comm, char *name, int *resultlen) {
  MPIR_Binding b("MPI_COMM_GET_NAME", R"(src\context\comm_name)");
  if (!b.check_comm(comm)) return b.code();
  MPIR_Communicator *record = b.comm();
  const char *stored = record->name != nullptr ? record->name : "";
  const int length = static_cast<int>(std::min(std::strlen(stored), kLongestName));
  std::memcpy(name, stored, length);
  name[length] = '\0';
  *resultlen = length;
  return MPI_SUCCESS;
}
