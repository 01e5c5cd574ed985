// The shared steps of the creating routines.
#include "mpi/comm/comm_build.h"

#include "mpi/comm/comm_list.h"
#include "mpi/comm/communicator.h"
#include "mpi/comm/context.h"
#include "mpi/core/binding.h"
#include "mpi/core/errhandler.h"
#include "mpi/core/error_codes.h"

int MPIR_Comm_start(MPIR_Communicator *parent, int type, MPIR_Group *group, MPIR_Group *local_group,
                    MPIR_Communicator **made) {
  *made = MPIR_Comm_alloc();
  if (*made == nullptr) return MPIR_ERR_EXHAUSTED;
  // *made stays set on this failure, so the caller still owns the record and has to hand it to
  // MPIR_Comm_abandon.
  if (const int code = MPIR_Comm_init(*made, parent, type)) return code;
  MPIR_Comm_set_groups(*made, group, local_group);
  (*made)->name = nullptr;
  (*made)->reserved2 = 0;
  return MPI_SUCCESS;
}

void MPIR_Comm_abandon(MPIR_Communicator *made) {
  if (made != nullptr) MPIR_Comm_destroy(made);
}

int MPIR_Comm_agree_finish_intra(MPIR_Binding &b, MPIR_Communicator *made, bool member,
                                 int own_code, MPI_Comm *newcomm) {
  int id = 0;
  if (const int code = MPIR_Context_alloc(b.comm(), 2, &id, b.routine(), own_code)) {
    MPIR_Comm_abandon(made);
    return b.raise(code);
  }
  if (!member) return MPI_SUCCESS;
  made->send_context = id;
  made->recv_context = id;
  if (const int code = MPIR_Comm_make_coll(made, MPIR_INTRA)) {
    MPIR_Comm_destroy(made);
    return code;
  }
  MPIR_Comm_list_add(made);
  *newcomm = made->handle;
  return MPI_SUCCESS;
}

int MPIR_Comm_finish_inter(MPIR_Communicator *made, int send_id, int recv_id) {
  made->send_context = send_id;
  made->recv_context = recv_id;
  if (const int code = MPIR_Comm_make_coll(made, MPIR_INTER)) return code;
  // This step works on the hidden communicator in made->coll_comm, so the call above must have
  // succeeded first.
  if (const int code = MPIR_Comm_make_coll(made->coll_comm, MPIR_INTRA)) return code;
  MPIR_Comm_list_add(made);
  return MPI_SUCCESS;
}
