// What the group routines share: the mark arrays and the ways a result is handed back.
#pragma once

#include "mpi/group/group.h"

// Marks each member of `marked` whose world rank does (present true) or does not occur in
// `other`, after clearing every mark. Returns the number marked, or -1 when the mark array
// cannot be allocated.
int MPIR_Group_mark_members(MPIR_Group *marked, const MPIR_Group *other, bool present);

// The group's mark array, allocated on first use and cleared; null without memory.
int *MPIR_Group_clear_marks(MPIR_Group *group);

// A new group of the members of `group` whose mark equals `mark`, in the group's order. Its
// local rank is the new position of the group's local-rank member (keep_local_member) or the
// first position holding this process's world rank. Null without memory.
MPIR_Group *MPIR_Group_select_marked(const MPIR_Group *group, int count, int mark,
                                     bool keep_local_member);

// The first position at or after `from` that holds the world rank, or MPI_UNDEFINED.
int MPIR_Group_position_of(const MPIR_Group *group, int world_rank, int from);

// Hands back an existing group with one reference added.
int MPIR_Group_share(MPIR_Group *group, MPI_Group *newgroup);
// Hands back MPI_GROUP_EMPTY with one reference added. Once it is gone (after the
// shut-down) MPIR_ERR_GROUP_NULL is raised on MPI_COMM_WORLD with the routine's name and returned.
int MPIR_Group_share_empty(MPI_Group *newgroup, const char *routine);

// Gives a finished result its handle and stores it in *newgroup. When the handle table is
// exhausted (the table has raised it) the result is freed, *newgroup is left alone and the
// code is returned.
int MPIR_Group_publish(MPIR_Group *result, MPI_Group *newgroup);
