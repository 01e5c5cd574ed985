/*
 * Defines the library-wide init state, which starts as not initialized.
 */
#include "mpi/core/init_state.h"

int MPIR_Has_been_initialized = MPIR_INIT_NOT_YET;
