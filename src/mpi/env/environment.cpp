// The small environment calls. None of them looks at the init state.
#include <cstring>

#include "device/mpid.h"
#include "mpi.h"

extern "C" int MPI_Get_processor_name(char *name, int *resultlen) {
  MPID_Node_name(name, MPI_MAX_PROCESSOR_NAME);
  *resultlen = static_cast<int>(std::strlen(name));
  return MPI_SUCCESS;
}

extern "C" int MPI_Get_version(int *version, int *subversion) {
  *version = MPI_VERSION;
  *subversion = MPI_SUBVERSION;
  return MPI_SUCCESS;
}

extern "C" int MPI_Pcontrol(int, ...) { return MPI_SUCCESS; }

extern "C" double MPI_Wtime() { return MPID_Wtime(); }

extern "C" double MPI_Wtick() { return MPID_Wtick(); }
