#include "mpi/comm/communicator.h"

MPIR_Communicator *MPIR_COMM_WORLD = nullptr;
MPIR_Communicator *MPIR_COMM_SELF = nullptr;
