// MPI_Error_string and MPI_Error_class. Neither checks its code: any integer has a class and,
// possibly empty, a text.
#include <cstring>

#include "mpi.h"
#include "mpi/core/error_codes.h"

extern "C" int MPI_Error_string(int errorcode, char *string, int *resultlen) {
  MPIR_Err_init_debug();
  string[0] = '\0';
  const char *text = nullptr;
  GetErrorMessage(errorcode, &text);
  if (text != nullptr) {
    const std::size_t n = strnlen(text, MPI_MAX_ERROR_STRING - 1);
    std::memcpy(string, text, n);
    string[n] = '\0';
  }
  *resultlen = static_cast<int>(std::strlen(string));
  return MPI_SUCCESS;
}

extern "C" int MPI_Error_class(int errorcode, int *errorclass) {
  MPIR_Err_init_debug();
  *errorclass = errorcode & tarvo::errors::kClassMask;
  return MPI_SUCCESS;
}
