// MPI_Buffer_attach and MPI_Buffer_detach: the buffer that buffered sends copy into.
#include "mpi/comm/communicator.h"
#include "mpi/core/raise.h"
#include "mpi/pt2pt/bsend_pool.h"

extern "C" int MPI_Buffer_attach(void *buffer, int size) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\bufattach)";
  constexpr char kRoutine[] = "MPI_BUFFER_ATTACH";
  if (size < 0)
    return MPIR_RAISE(MPIR_COMM_WORLD, MPI_ERR_BUFFER, MPIR_KIND_BUFFER_SIZE, kRoutine, size);
  // Headers would be written through a null address.
  if (buffer == nullptr) return MPIR_RAISE_CODE(MPIR_COMM_WORLD, MPI_ERR_BUFFER, kRoutine);
  if (const int code = MPIR_BsendAttach(buffer, size))
    return MPIR_RAISE_CODE(MPIR_COMM_WORLD, code, kRoutine);
  return MPI_SUCCESS;
}

// The buffer comes back once every transfer started out of it has finished.
extern "C" int MPI_Buffer_detach(void *buffer, int *size) {
  constexpr char MPIR_SOURCE_FILE[] = R"(src\pt2pt\bufattach)";
  if (buffer == nullptr || size == nullptr)
    return MPIR_RAISE_CODE(MPIR_COMM_WORLD, MPI_ERR_ARG, "MPI_BUFFER_DETACH");
  return FreeBuffer(static_cast<void **>(buffer), size);
}
