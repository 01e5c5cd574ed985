// The device's copy of this process's place in the job, set by the transport's start-up.
#pragma once

// Rank in MPI_COMM_WORLD; 0 until the transport's start-up sets it. Every "[%d]" of the
// device's output is this rank.
extern int MPID_MyWorldRank;
// Processes in the job; 1 until the transport's start-up sets it.
extern int MPID_WorldSize;
