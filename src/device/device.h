// The channel device: its record, the device set, start-up and end, and the progress step.
#pragma once

#include <cstddef>

struct MPID_Protocol;
struct MPIR_Communicator;

struct MPID_Device {
  int short_len;  // messages shorter than this go short: 1024
  int long_len;   // messages shorter than this may go eagerly: 128000
  MPID_Protocol *short_msg;
  MPID_Protocol *long_msg;   // from short_len up to long_len: the eager record
  MPID_Protocol *vlong_msg;  // longer messages and sends without credit: the rendezvous record
  MPID_Protocol *eager;      // arriving eager packets
  MPID_Protocol *rndv;       // arriving rendezvous packets and synchronous sends
  int (*check_device)(MPID_Device *device, int blocking);
  int (*terminate)(MPID_Device *device);
  void (*abort)(MPIR_Communicator *comm, int code, const char *text);
  MPID_Device *next;
};

// One channel device serves every rank: each entry of dev and the list is the same record.
struct MPID_DevSet {
  int ndev;
  MPID_Device **dev;  // per world rank: the device that reaches it
  int ndev_list;
  MPID_Device *dev_list;
};

// Null before MPID_Init and after MPID_End.
extern MPID_DevSet *MPID_devset;

constexpr int MPID_SHORT_LEN = 1024;
constexpr int MPID_LONG_LEN = 128000;

// The device set, the channel device with the transport up, the options, the queues and the
// request pools; *error 0, or MPI_ERR_INTERN without memory. Called once, by the start-up.
void MPID_Init(int *argc, char ***argv, void *config, int *error);
// Finishes pending rendezvous sends, dumps the queues for "-mpidb queue", ends every device
// (and with it the transport) and destroys the request pools.
void MPID_End();

MPID_Device *MPID_CH_InitMsgPass(int *argc, char ***argv, int short_len, int long_len);
int MPID_CH_End(MPID_Device *device);
// Parses and removes the device's options.
void MPID_ProcessArgs(int *argc, char ***argv);

// The transport's clock: seconds, and its resolution.
double MPID_Wtime();
double MPID_Wtick();
// The pid of a world rank with its host and executable names, from the transport's process
// table (valid until MPID_End); -1 for a rank outside the job.
int MPID_Process_info(int rank, char **host, char **exename);

// "ADI version 2.00 - transport ch_nt_tcp".
void MPID_Version_name(char *buffer, std::size_t size);
// The host name, with a "." appended when it has none (as far as size allows).
void MPID_Node_name(char *buffer, int size);

// The progress step (check_incoming): reads one packet, or none (-1) when not blocking and
// none has arrived, and hands it to its protocol. 0 when handled, else the positive code of
// the protocol routine (MPI_ERR_TRUNCATE: it truncated a message).
int check_incoming(MPID_Device *device, int blocking);
// The same through the device, with the completion loops' convention: 0 handled, -1 nothing
// arrived, a positive error otherwise.
int MPID_Progress(int blocking);
// One progress step as the layers above see it: 1 when a packet was handled (or dropped), -1
// when not blocking and nothing had arrived, otherwise the positive code of the protocol.
int MPID_DeviceCheck(int blocking);
// Progress until no rendezvous send is pending; an error on the way is returned, the wait
// goes on.
int MPID_Complete_pending();
