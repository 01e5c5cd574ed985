/*
 * Starts out describing a job of one process, rank 0 of 1.
 */
#include "device/world.h"

int MPID_MyWorldRank = 0;
int MPID_WorldSize = 1;
