// The device's entries for the point-to-point layer: sends, receives, probes, completion,
// cancel, request free and the pack entries. `lrank` is the sender's rank in the
// communicator, `dest` a world rank, `context_id` the communicator's send or receive
// context; receives and probes take MPI_ANY_SOURCE and MPI_ANY_TAG. Errors come back through
// the last argument: 0, MPI_ERR_BUFFER (a null buffer with a positive length), MPI_ERR_COUNT (a
// length that does not fit an int), MPI_ERR_TYPE (a datatype record the pack walk cannot walk),
// MPI_ERR_RANK (no such world rank), MPI_ERR_TRUNCATE, MPI_ERR_INTERN (no memory),
// MPID_ERR_EXHAUSTED (no receive-queue entry). No error handler is called.
#pragma once

#include <cstddef>

struct MPIR_Communicator;
struct MPIR_Datatype;
struct MPID_RecvHandle;
struct MPID_SendHandle;
struct MPI_Status;
struct MPIR_Request;

void MPID_SendContig(MPIR_Communicator *comm, void *buf, int len, int lrank, int tag,
                     int context_id, int dest, int *error);
void MPID_IsendContig(MPIR_Communicator *comm, void *buf, int len, int lrank, int tag,
                      int context_id, int dest, MPID_SendHandle *shandle, int *error);
// Always the rendezvous protocol: complete only once the receiver has matched the message.
void MPID_IssendContig(MPIR_Communicator *comm, void *buf, int len, int lrank, int tag,
                       int context_id, int dest, MPID_SendHandle *shandle, int *error);
void MPID_IrecvContig(MPIR_Communicator *comm, void *buf, int len, int src, int tag, int context_id,
                      MPID_RecvHandle *rhandle, int *error);

void MPID_SendDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                       int lrank, int tag, int context_id, int dest, int *error);
void MPID_IsendDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                        int lrank, int tag, int context_id, int dest, MPID_SendHandle *shandle,
                        int *error);
void MPID_IssendDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                         int lrank, int tag, int context_id, int dest, MPID_SendHandle *shandle,
                         int *error);
void MPID_RecvDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                       int src, int tag, int context_id, MPI_Status *status, int *error);
void MPID_IrecvDatatype(MPIR_Communicator *comm, void *buf, int count, MPIR_Datatype *datatype,
                        int src, int tag, int context_id, MPID_RecvHandle *rhandle, int *error);

// Probes leave *error as it was (MPID_Probe sets it to 0 first). Found: *flag 1 and the
// message's status, its count the full length.
void MPID_Iprobe(MPIR_Communicator *comm, int tag, int context_id, int src, int *flag, int *error,
                 MPI_Status *status);
void MPID_Probe(MPIR_Communicator *comm, int tag, int context_id, int src, int *error,
                MPI_Status *status);

// Completion. The test forms make one step without blocking and return 1 when complete; the
// wait forms block. Only the request's own errors are reported: a failure that a progress
// step meets on another request stays in that request's status.
int MPID_SendIcomplete(MPID_SendHandle *shandle, int *error);
void MPID_SendComplete(MPID_SendHandle *shandle, int *error);
int MPID_RecvIcomplete(MPID_RecvHandle *rhandle, MPI_Status *status, int *error);
int MPID_RecvComplete(MPID_RecvHandle *rhandle, MPI_Status *status, int *error);

void MPID_SendCancel(MPID_SendHandle *shandle, int *error);
// A receive still posted is cancelled (tag -3, complete); one already matched goes on.
void MPID_RecvCancel(MPID_RecvHandle *rhandle, int *error);
// For requests the binding found incomplete: freed when one test finds it complete, else its
// ref_count is lowered and the device finishes and frees it later (a send when it completes,
// a receive in the progress step after it completed).
void MPID_Request_free(struct MPIR_Request *request);
// Finishes the receives that were freed while still in flight (from the progress step).
void MPID_Drive_detached();
// Drops the list of those receives (their pool dies with the device).
void MPID_Forget_detached();

// A nonblocking send of len contiguous bytes to another process (never this one) whose data
// becomes ready from the front while it goes: ready(context) tells how many bytes may go now,
// a count that only grows and reaches len. It always goes by the rendezvous protocol. ready
// runs within the device's progress once the receiver has asked for the data, and the send
// completes only once it has reached len; so it makes no MPI call, and it may read
// MPID_RecvLanded of a receive that is landing (MPID_RecvLanding) or do work of its own (a
// reduction combining what has landed). buf and context stay alive until the send completes.
void MPID_IsendContigAsReady(MPIR_Communicator *comm, void *buf, int len, int lrank, int tag,
                             int context_id, int dest, int (*ready)(void *context), void *context,
                             MPID_SendHandle *shandle, int *error);

// Whether a receive's data lands in its buffer with no further step of this process: it is
// complete, or a rendezvous transfer of contiguous data that fits the buffer has been asked
// for.
bool MPID_RecvLanding(const MPIR_Request *request);

// The bytes of a receive of contiguous data (no datatype to unpack) that have landed in its
// buffer so far, from its start, so that a caller can use the front of a long message while
// the rest arrives: for a rendezvous transfer under way that fits the buffer, what the
// transport has written; the whole capacity once its data is all in, since nothing more will
// land (a shorter message leaves the rest as it was); 0 for anything else, a longer message
// included, and for any other request.
int MPID_RecvLanded(const MPIR_Request *request);

// For completion loops that found nothing to do: sleeps until a packet waits, or the data of
// the rendezvous receive among the requests that awaits it. Returns at once when more than
// one of them awaits data: the queue watches one data type at a time, so such a loop spins.
void MPID_Wait_for_traffic(MPIR_Request *const *requests, int count);

// The temporaries of packed messages: a buffer of at least size bytes (null without memory),
// given back when the message is done; the device keeps a few for the next messages and
// drops them at its end.
void *MPID_Packed_take(std::size_t size);
void MPID_Packed_give(void *buffer);
void MPID_Packed_release_all();

// count x the datatype's size into *size; MPI_ERR_COUNT when that does not fit an int.
int MPID_Pack_size(int count, MPIR_Datatype *datatype, int action, int *size);
void MPID_Pack(void *buf, int count, MPIR_Datatype *datatype, void *outbuf, int outsize,
               int *position, MPIR_Communicator *comm, int dest, int unused1, int unused2,
               int *error);
void MPID_Unpack(void *inbuf, int insize, MPIR_Communicator *comm, int *in_position, void *outbuf,
                 int count, MPIR_Datatype *datatype, int *out_position, int msgrep, int src,
                 int *error);
