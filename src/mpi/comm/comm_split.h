// The ordering step of MPI_Comm_split.
#pragma once

// table holds the colours at [0, size) and the keys at [size, 2 size) and receives
// next-links at [2 size, 3 size). Lists from *head (start -1) the members of rank's colour by
// ascending key, equal keys in ascending rank, and counts them in *count (start 0).
void MPIR_Split_order_members(int size, int rank, int *table, int *head, int *count);
