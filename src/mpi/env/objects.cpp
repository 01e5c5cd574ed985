// The predefined objects and the pools: made in the start-up's order, freed in the shut-down's.
#include <initializer_list>

#include "device/mpid.h"
#include "mpi.h"
#include "mpi/attr/hbt.h"
#include "mpi/attr/predefined_keyvals.h"
#include "mpi/coll/op.h"
#include "mpi/comm/comm_list.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/predefined_comms.h"
#include "mpi/comm/topology.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/fortran_facts.h"
#include "mpi/datatype/datatype.h"
#include "mpi/datatype/predefined.h"
#include "mpi/env/startup.h"
#include "mpi/group/group.h"
#include "mpi/pt2pt/sendlist.h"

namespace {

// Runs the start-up as a table of steps and the shut-down as a plain sequence of frees.
// MPIR_Init_objects stops at the first step that returns nonzero, so steps with nothing to report
// are wrapped to return MPI_SUCCESS. Teardown takes two calls: MPIR_Free_objects lets go of the
// predefined objects while the pools still exist, and MPIR_Free_pools destroys the pools
// afterwards.
constexpr int kErrhandlerChunk = 10;

struct Handler {
  MPI_Handler_function *routine;
  MPI_Errhandler handle;
};
constexpr Handler kHandlers[] = {
    {MPIR_Errors_are_fatal, MPI_ERRORS_ARE_FATAL},
    {MPIR_Errors_return, MPI_ERRORS_RETURN},
    {MPIR_Errors_warn, MPIR_ERRORS_WARN},
};
// The shut-down frees the handlers in an order of its own.
constexpr MPI_Errhandler kHandlerFreeOrder[] = {MPI_ERRORS_RETURN, MPI_ERRORS_ARE_FATAL,
                                                MPIR_ERRORS_WARN};

int errhandler_pool() {
  MPIR_errhandlers = MPID_SBinit(sizeof(MPIR_Errhandler), kErrhandlerChunk, kErrhandlerChunk);
  // A null pool is turned into a code here, because the step loop understands nothing else.
  return MPIR_errhandlers != nullptr ? MPI_SUCCESS : MPIR_ERR_EXHAUSTED;
}

int datatypes() { return MPIR_Datatype_init_predefined(); }

int handlers() {
  for (const Handler &h : kHandlers)
    if (const int code = MPIR_Errhandler_create_perm(h.routine, h.handle)) return code;
  return MPI_SUCCESS;
}

int list_world() {
  MPIR_Comm_list_add(MPIR_COMM_WORLD);
  return MPI_SUCCESS;
}

int list_self() {
  MPIR_Comm_list_add(MPIR_COMM_SELF);
  return MPI_SUCCESS;
}

int fortran_constants() {
  mpir_fortran_truth_init(&MPIR_Fortran_true, &MPIR_Fortran_false);
  mpir_fortran_common_init();
  return MPI_SUCCESS;
}

// The order carries dependencies: errhandler_pool comes before handlers, and each communicator is
// built before the step that lists it, which reads its global pointer. A new step belongs after
// everything it uses.
constexpr int (*kInitSteps[])() = {
    MPIR_Topology_keyval_create,
    errhandler_pool,
    MPIR_Sendlist_init,
    MPIR_HBT_init,
    MPIR_Topology_pool_init,
    datatypes,
    handlers,
    MPIR_Group_build_empty,
    MPIR_Comm_build_world,
    MPIR_Attr_build_predefined,
    list_world,
    MPIR_Comm_build_self,
    list_self,
    MPIR_Op_init_predefined,
    fortran_constants,
};

// The shut-down has begun, so the permanent communicator may now be freed.
void release_communicator(MPIR_Communicator **comm) {
  if (*comm != nullptr) {
    // MPI_Comm_free writes the null handle through its argument, so it gets a copy rather than the
    // field of the record being freed.
    MPI_Comm handle = (*comm)->handle;
    MPI_Comm_free(&handle);
  }
  *comm = nullptr;
}

}  // namespace

int MPIR_Init_objects() {
  for (int (*step)() : kInitSteps)
    if (const int code = step()) return code;
  return MPI_SUCCESS;
}

void MPIR_Free_objects() {
  MPIR_Topology_keyval_free();
  MPIR_Op_free_predefined();
  MPIR_Datatype_free_predefined();
  release_communicator(&MPIR_COMM_WORLD);
  release_communicator(&MPIR_COMM_SELF);
  // The free routines take a handle's address, which a constant does not have, so a local holds
  // it; the loops below likewise pass copies and leave their tables unchanged.
  MPI_Group empty = MPI_GROUP_EMPTY;
  MPI_Group_free(&empty);
  for (int keyval : MPIR_Predefined_keyvals) MPI_Keyval_free(&keyval);
  for (MPI_Errhandler handler : kHandlerFreeOrder) MPI_Errhandler_free(&handler);
}

void MPIR_Free_pools() {
  // Iterates over the addresses of the pool variables, so that each variable itself can be nulled;
  // a repeated pass would then skip the destroy.
  for (MPID_SBHeader **pool : {&MPIR_Datatype_pool, &MPIR_errhandlers}) {
    if (*pool != nullptr) MPID_SBdestroy(*pool);
    *pool = nullptr;
  }
  MPIR_HBT_finalize();
  MPIR_Topology_pool_free();
  MPIR_Sendlist_finalize();
}
