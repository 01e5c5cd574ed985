// Unexpected handles: the records of messages whose packet arrived before a matching
// receive was posted, and the matching of every arriving message.
#pragma once

struct MPID_RecvHandle;

// Matches a message (lrank, tag, context_id) against the posted receives. A posted one is
// taken out of the queue with its source and tag set (*is_posted 1); otherwise a new
// unexpected handle joins the unexpected queue (*is_posted 0). When no handle or no queue
// entry can be had, MPI_ERR_INTERN is raised on MPI_COMM_WORLD with "Could not dynamically allocate
// internal handle" and *handle is null.
void MPID_Msg_arrived(int lrank, int tag, int context_id, MPID_RecvHandle **handle, int *is_posted);

// Gives a consumed unexpected handle back to the receive pool, with its saved data.
void MPID_Unexpected_release(MPID_RecvHandle *uhandle);

// Gives back every message still in the unexpected queue (the device's end).
void MPID_Unexpected_release_all();
