// The entries of start-up and the environment, and those that return a string.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mpi/core/binding.h"
#include "mpi/core/fortran_logical.h"
#include "mpi/fortran/entry.h"
#include "mpi/fortran/glue.h"
#include "mpi/fortran/strings.h"

constexpr char kSource[] = R"(src\fortran\environment)";

namespace {

// The command line as the Fortran run-time sees it, each argument without trailing blanks.
constexpr std::size_t kArgumentSize = 1024;

// A name from C into a Fortran CHARACTER; RESULTLEN is its length, at most the CHARACTER's.
void store_name(const char *name, int length, char *out, std::size_t out_length,
                MPI_Fint *resultlen) {
  MPIR_F_store_string(name, out, out_length);
  const int room = static_cast<int>(out_length);
  *resultlen = length < room ? length : room;
}

}  // namespace

// MPI_INIT hands MPI_Init the Fortran program's own command line (the program name first).
// MPI_Init may drop the library's options from the vector, so the strings are freed through
// a copy of it.
MPIR_FORTRAN_ENTRY(void, init, INIT, (MPI_Fint * ierr)) {
  MPIR_Binding b("MPI_INIT", kSource);
  const int given = mpir_iargc() + 1;
  int count = given;
  char **vector = new (std::nothrow) char *[static_cast<std::size_t>(count) + 1]();
  char **owned = new (std::nothrow) char *[static_cast<std::size_t>(count)]();
  bool ok = vector != nullptr && owned != nullptr;
  for (int i = 0; ok && i < count; ++i) {
    char buffer[kArgumentSize];
    mpir_getarg(&i, buffer, sizeof buffer);
    std::size_t length = sizeof buffer;
    while (length > 0 && (buffer[length - 1] == ' ' || buffer[length - 1] == '\0')) --length;
    owned[i] = new (std::nothrow) char[length + 1];
    if (owned[i] == nullptr) {
      ok = false;
      break;
    }
    std::memcpy(owned[i], buffer, length);
    owned[i][length] = '\0';
    vector[i] = owned[i];
  }
  if (ok) {
    char **argv = vector;
    *ierr = MPI_Init(&count, &argv);
  } else {
    *ierr = b.raise(b.message<MPI_ERR_INTERN, MPIR_KIND_EXHAUSTED>());
  }
  if (owned != nullptr)
    for (int i = 0; i < given; ++i) delete[] owned[i];
  delete[] owned;
  delete[] vector;
}

MPIR_FORTRAN_ENTRY(void, initialized, INITIALIZED, (MPI_Fint * flag, MPI_Fint *ierr)) {
  int local = 0;
  *ierr = MPI_Initialized(&local);
  *flag = MPIR_Fortran_logical(local);
}

MPIR_FORTRAN_ENTRY(void, finalized, FINALIZED, (MPI_Fint * flag, MPI_Fint *ierr)) {
  int local = 0;
  *ierr = MPI_Finalized(&local);
  *flag = MPIR_Fortran_logical(local);
}

// The version of the standard, known without start-up.
MPIR_FORTRAN_ENTRY(void, get_version, GET_VERSION,
                   (MPI_Fint * version, MPI_Fint *subversion, MPI_Fint *ierr)) {
  *version = MPI_VERSION;
  *subversion = MPI_SUBVERSION;
  *ierr = MPI_SUCCESS;
}

MPIR_FORTRAN_ENTRY(void, pcontrol, PCONTROL, (MPI_Fint * level, MPI_Fint *ierr)) {
  *ierr = MPI_Pcontrol(*level);
}

MPIR_FORTRAN_ENTRY(double, wtime, WTIME, ()) { return MPI_Wtime(); }
MPIR_FORTRAN_ENTRY(double, wtick, WTICK, ()) { return MPI_Wtick(); }

MPIR_FORTRAN_ENTRY(void, get_processor_name, GET_PROCESSOR_NAME,
                   (char *name, MPI_Fint *resultlen, MPI_Fint *ierr, std::size_t name_length)) {
  char local[MPI_MAX_PROCESSOR_NAME + 1] = {};
  int length = 0;
  *ierr = MPI_Get_processor_name(local, &length);
  store_name(local, length, name, name_length, resultlen);
}

MPIR_FORTRAN_ENTRY(void, error_string, ERROR_STRING,
                   (MPI_Fint * errorcode, char *string, MPI_Fint *resultlen, MPI_Fint *ierr,
                    std::size_t string_length)) {
  char local[MPI_MAX_ERROR_STRING + 1] = {};
  int length = 0;
  *ierr = MPI_Error_string(*errorcode, local, &length);
  store_name(local, length, string, string_length, resultlen);
}

MPIR_FORTRAN_ENTRY(void, comm_set_name, COMM_SET_NAME,
                   (MPI_Fint * comm, char *name, MPI_Fint *ierr, std::size_t name_length)) {
  const std::string local = MPIR_F_string(name, name_length);
  *ierr = MPI_Comm_set_name(*comm, local.c_str());
}

MPIR_FORTRAN_ENTRY(void, comm_get_name, COMM_GET_NAME,
                   (MPI_Fint * comm, char *name, MPI_Fint *resultlen, MPI_Fint *ierr,
                    std::size_t name_length)) {
  char local[MPI_MAX_OBJECT_NAME + 1] = {};
  int length = 0;
  *ierr = MPI_Comm_get_name(*comm, local, &length);
  store_name(local, length, name, name_length, resultlen);
}
