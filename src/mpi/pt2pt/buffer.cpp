// MPI_Buffer_attach and MPI_Buffer_detach: the buffer that buffered sends copy into.
#include "mpi/comm/communicator.h"
#include "mpi/core/binding.h"
#include "mpi/pt2pt/bsend_pool.h"

extern "C" int MPI_Buffer_attach(void *buffer, int size) {
  MPIR_Binding b("MPI_BUFFER_ATTACH", R"(src\pt2pt\bufattach)");
  if (size < 0) return b.raise(b.message<MPI_ERR_BUFFER, MPIR_KIND_BUFFER_SIZE>(size));
  // Headers would be written through a null address.
  if (buffer == nullptr) return b.raise(MPI_ERR_BUFFER);
  return b.finish(MPIR_BsendAttach(buffer, size));
}

// The buffer comes back once every transfer started out of it has finished.
extern "C" int MPI_Buffer_detach(void *buffer, int *size) {
  MPIR_Binding b("MPI_BUFFER_DETACH", R"(src\pt2pt\bufattach)");
  if (buffer == nullptr || size == nullptr) return b.raise(MPI_ERR_ARG);
  return FreeBuffer(static_cast<void **>(buffer), size);
}
