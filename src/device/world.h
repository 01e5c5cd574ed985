// The device's copy of this process's place in the job.
#pragma once

// Rank in MPI_COMM_WORLD; 0 until the transport's start-up sets it.
extern int MPID_MyWorldRank;
// Number of processes in the job; 1 until the transport's start-up sets it.
extern int MPID_WorldSize;
