// The protocol record through which the device calls every protocol, and the check that
// each call through one of its slots makes first.
#pragma once

#include "device/faults.h"

struct MPID_Packet;
struct MPID_RecvHandle;
struct MPID_SendHandle;

struct MPID_Protocol {
  int (*send)(void *buf, int len, int lrank, int tag, int context_id, int dest);
  int (*recv)(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet);
  int (*isend)(void *buf, int len, int lrank, int tag, int context_id, int dest,
               MPID_SendHandle *shandle);
  int (*irecv)(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet);
  int (*unex)(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet);
  int (*do_ack)(const MPID_Packet *packet, int from);
  void (*del)(MPID_Protocol *self);
};

// The three records; each setup returns null when memory runs out, each del frees its record.
MPID_Protocol *MPID_CH_Short_setup();
MPID_Protocol *MPID_CH_Eagerb_setup();
MPID_Protocol *MPID_CH_Rndvb_setup();

// The slot, checked: use as MPID_SLOT(record->send, "dev->proto->send")(arguments).
#define MPID_SLOT(slot, expression) \
  ((slot) != nullptr ? (slot)       \
                     : (MPID_Bad_function_pointer((expression), __FILE_NAME__, __LINE__), (slot)))

// How many of a message's `len` bytes fit a receive of `capacity`; *result becomes MPI_ERR_TRUNCATE
// when the message is cut, else 0.
int MPID_Fit(int len, int capacity, int *result);
// Copies n bytes; nothing for n <= 0 (buffers may then be null).
void MPID_Copy(void *to, const void *from, int n);
// The receive is finished: its routines cleared, `finish` run, complete.
void MPID_Recv_done(MPID_RecvHandle *rhandle);
// The send is finished: complete, `finish` run, and given back when the program has freed it.
// The handle must not be used afterwards unless the caller still holds its reference.
void MPID_Send_done(MPID_SendHandle *shandle);

// A record on the heap holding these slots (del: MPID_Protocol_free); null without memory.
MPID_Protocol *MPID_Protocol_new(const MPID_Protocol &slots);
void MPID_Protocol_free(MPID_Protocol *record);

// Fills an unexpected handle from the packet that found no receive: its status (the full
// length, no error), the packet's `to`, the sender and the routine that continues it.
void MPID_Save_message(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet,
                       int (*push)(MPID_RecvHandle *, MPID_RecvHandle *), int is_complete);
// The rest of a push routine whose message was kept in uhandle->start: the receive takes
// what fits and the saved status (or, when the save failed, no data and the save's error),
// the saved handle is given back and the receive is done. Returns the receive's error.
int MPID_Saved_message_deliver(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle);
