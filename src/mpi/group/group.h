// The group record: an ordered set of processes, each named by its rank in MPI_COMM_WORLD.
#pragma once

#include "mpi.h"

constexpr unsigned MPIR_GROUP_COOKIE = 0xea01beaf;

struct MPIR_Group {
  unsigned int cookie;  // MPIR_GROUP_COOKIE while valid; +1 when freed
  int np;               // number of members
  int local_rank;       // this process's rank in the group, or MPI_UNDEFINED
  int ref_count;        // holders: handles given out, communicators, the start-up
  int pow2_ceil;        // smallest power of two not below np (1 for np 0 or 1)
  int pow2_floor;       // largest power of two not above np (0 for np 0)
  int permanent;        // 1 for MPI_GROUP_EMPTY
  int *rank_map;        // group rank -> world rank; owned, null when np is 0
  int *set_mark;        // scratch marks of the set operations; allocated on first use, kept
  int self;             // the group's own handle
};

// The record of MPI_GROUP_EMPTY (90): null before the start-up builds it and after its last
// reference is freed.
extern MPIR_Group *MPIR_GROUP_EMPTY;

// A record of np members with every map entry -1, local rank MPI_UNDEFINED and one reference;
// no handle yet (the caller takes one and stores it in self). Null without memory.
MPIR_Group *MPIR_CreateGroup(int np);
// Frees the map and marks, invalidates the cookie, releases the handle and frees the record.
void MPIR_FreeGroup(MPIR_Group *group);
// rank i is world rank i; the local rank is this process's world rank if it is a member.
void MPIR_SetToIdentity(MPIR_Group *group);
// The smallest power of two not below n and the largest not above it (see the record). Sizes
// beyond 2^30 get 2^30 for both: an int holds no larger power of two.
void MPIR_Powers_of_2(int n, int *next, int *prev);

// Drops one reference; the last one frees the record.
void MPIR_Group_drop(MPIR_Group *group);

// 0 when handle names a group record (stored in *record), else the failure's code:
// MPIR_ERR_GROUP_NULL for no record, the group bit-pattern message for another kind of object.
int MPIR_Group_check(MPI_Group handle, const char *routine, MPIR_Group **record);
// Checks two groups, the first and then the second; the second one's failure replaces the
// first's.
int MPIR_Group_check_pair(MPI_Group group1, MPI_Group group2, const char *routine,
                          MPIR_Group **record1, MPIR_Group **record2);

// Builds MPI_GROUP_EMPTY at handle 90, permanent. Returns 0, or MPIR_ERR_EXHAUSTED raised with
// "MPI_INIT".
int MPIR_Group_build_empty();
