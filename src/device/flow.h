// The two flow controls that keep a sender from flooding a receiver: byte credit for eager
// data, per partner, and a window of counted packets per partner that every protocol obeys.
#pragma once

struct MPID_Packet;

struct MPID_FlowEntry {
  int buf_use;      // 0; not used
  int buf_thresh;   // MPI_BUF_THRESH; not used further
  int mem_use;      // eager bytes sent to the partner and not yet credited back
  int mem_thresh;   // the credit limit towards the partner (MPI_MEM_THRESH)
  int buf_read;     // 0; not used
  int mem_read;     // eager bytes received from the partner and not yet credited back
  int mem_recvd;    // of those, the bytes delivered to a receive: the credit owed
  int need_update;  // mem_read reached mem_thresh: the next delivery sends the credit owed
};

extern MPID_FlowEntry *MPID_flow_info;  // one entry per world rank
extern int *MPID_pack_sent;             // counted packets sent and not acknowledged
extern int *MPID_pack_rcvd;             // counted packets received since the last ack

constexpr int MPID_DEFAULT_BUF_THRESH = 16384;
constexpr int MPID_DEFAULT_MEM_THRESH = 1048576;
constexpr int MPID_PKT_WINDOW = 40;  // counted packets in flight to one partner
constexpr int MPID_PKT_ACK_EVERY = 25;

// Values below 1 take the defaults. Without memory the process ends with exit code 1.
void MPID_FlowSetup(int buf_thresh, int mem_thresh);
void MPID_FlowDelete();
void MPID_PackFlowSetup();
void MPID_PackFlowDelete();

// Sender side of the credit.
bool MPID_Flow_has_credit(int dest);   // mem_use below mem_thresh
void MPID_Flow_wait_credit(int dest);  // progress until it has
void MPID_Flow_take(int dest, int len);
// The credit owed to dest, now handed over in a packet to it.
int MPID_Flow_give_back(int dest);
// Credit that arrived from `from` (a flow packet or a long packet's word).
void MPID_Flow_credit_arrived(int from, int credit);

// Receiver side: `n` eager bytes from p taken out of the transport, and `n` of them delivered
// to a receive (or dropped: what a sender counted must come back either way).
void MPID_Flow_read(int p, int n);
void MPID_Flow_delivered(int p, int n);

int MPID_SendFlowPacket(int partner);
void MPID_RecvFlowPacket(const MPID_Packet *packet, int from);

// Where a sender waits for the window, as its debug line names it.
enum MPID_Window_waiter { MPID_WAIT_SHORT, MPID_WAIT_EAGER, MPID_WAIT_RNDV };
// Waits (running blocking progress steps) while 40 counted packets to dest are in flight,
// then counts one more.
void MPID_Window_wait(int dest, MPID_Window_waiter waiter);
// Counts a packet received from `from` (the transport's sender); every 25th is acknowledged.
void MPID_Window_count(int from);

int MPID_SendProtoAck(int own, int partner);
void MPID_RecvProtoAck(const MPID_Packet *packet, int from);
