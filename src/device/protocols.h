// The routines of the three protocol records.
#pragma once

#include <cstdint>
#include <cstdio>

struct MPID_Packet;
struct MPID_RecvHandle;
struct MPID_SendHandle;

// Short: the data inside the packet. The isend forms complete the handle before they send.
int MPID_CH_Eagerb_send_short(void *buf, int len, int lrank, int tag, int context_id, int dest);
int MPID_CH_Eagerb_isend_short(void *buf, int len, int lrank, int tag, int context_id, int dest,
                               MPID_SendHandle *shandle);
int MPID_CH_Eagerb_recv_short(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet);
int MPID_CH_Eagerb_save_short(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet);
int MPID_CH_Eagerb_unxrecv_start_short(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle);

// Eager: a "long" packet and the data at once, within the byte credit. A save that finds no
// memory drops the data and returns MPI_ERR_INTERN; the matching receive then reports it.
int MPID_CH_Eagerb_send(void *buf, int len, int lrank, int tag, int context_id, int dest);
int MPID_CH_Eagerb_isend(void *buf, int len, int lrank, int tag, int context_id, int dest,
                         MPID_SendHandle *shandle);
int MPID_CH_Eagerb_irecv(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet);
int MPID_CH_Eagerb_save(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet);
int MPID_CH_Eagerb_unxrecv_start(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle);

// Rendezvous: "request send", "ok to send" with a transfer type, then the data.
int MPID_CH_Rndvb_isend(void *buf, int len, int lrank, int tag, int context_id, int dest,
                        MPID_SendHandle *shandle);
int MPID_CH_Rndvb_send(void *buf, int len, int lrank, int tag, int context_id, int dest);
int MPID_CH_Rndvb_wait_send(MPID_SendHandle *shandle);
int MPID_CH_Rndvb_irecv(MPID_RecvHandle *rhandle, int from, const MPID_Packet *packet);
int MPID_CH_Rndvb_save(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet);
int MPID_CH_Rndvb_save_self(MPID_RecvHandle *uhandle, int from, const MPID_Packet *packet);
int MPID_CH_Rndvb_unxrecv_start(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle);
int MPID_CH_Rndvb_start_self(MPID_RecvHandle *rhandle, MPID_RecvHandle *uhandle);
int MPID_CH_Rndvb_ok_to_send(uint32_t send_id, int recv_id, int partner);
int MPID_CH_Rndvb_recv_wait(MPID_RecvHandle *rhandle);
int MPID_CH_Rndvb_recv_test(MPID_RecvHandle *rhandle);
int MPID_CH_Rndvb_ack(const MPID_Packet *packet, int from);
void MPID_Print_shandle(FILE *stream, const MPID_SendHandle *shandle);

// Rendezvous sends announced and not yet finished; the transfer type the next "ok to send"
// names; transfers named and not yet taken.
extern int MPID_n_pending;
extern int MPID_CH_next_transfer;
extern int MPID_CH_active_transfers;
// Back to the state of a fresh process (the device's start-up).
void MPID_CH_Rndvb_reset();
