// The transport as the device uses it: start-up and shut-down, framed messages by type
// between the processes of the job, and the clock.
//
// Messages are keyed by a 32-bit type; per sender and type they arrive in the order sent.
// Failures are never returned: they end the process (report.h).
#pragma once

// Brings the transport up: reads the job's environment, starts the transport's threads and
// registers with rank 0 (rank 0 returns once every rank has registered). Removes
// "-nt_tcp_verbose" from the arguments. Returns this process's rank and the job's size.
void MPID_NT_Tcp_Init(int *argc, char ***argv, int *rank, int *size);

// The shut-down barrier with every rank, then the threads stop and the connections close.
// Returns the Winsock clean-up's result (0).
int MPID_NT_Tcp_End();

// Sends one message to dest (the own rank included) and returns once its bytes are handed
// over; the buffer may be reused at once. The last argument is ignored. Returns 0.
int NT_PIbsend(int type, void *buffer, int length, int dest, int unused);

// Sends two messages to dest back to back, as NT_PIbsend does each, in one piece where the
// connection takes them: a packet and the data that belongs to it arrive together.
void NT_PIbsend_pair(int first_type, const void *first, int first_length, int second_type,
                     const void *second, int second_length, int dest);

// Waits for the next message of `type` and puts it into buffer (capacity `length`): 0, with
// its sender in g_nRecvSource; 2 when it was longer, the buffer then holding its first
// `length` bytes. *received, when given, gets the number of bytes placed in the buffer.
// The fourth argument is ignored.
int Recv(int type, void *buffer, int length, int unused, int *received = nullptr);

// Gives the queue, ahead of the Recv that takes it, the buffer for the next message of
// `type` (see MsgQueue::Post); that Recv names the same buffer and length. Returns 1 when
// the buffer was posted, 0 when a message of the type already waits (it is then copied).
int NT_PIpost(int type, void *buffer, int length);

// Sends one message of `length` bytes to another rank whose bytes become ready from the
// front while it goes: ready(context) tells how many may go now, a count that only grows
// and reaches `length`. While none is ready, this process reads its own connections.
// Failures end the process, as NT_PIbsend's do.
void NT_PIbsend_as_ready(int type, const void *buffer, int length, int dest,
                         int (*ready)(void *context), void *context);

// The bytes of the next message of `type` that have landed in the buffer NT_PIpost gave for
// it, from its start, and in *complete whether all of its bytes are in (MsgQueue::Landed).
// Never blocks.
int NT_PIlanded(int type, bool *complete);

// 1, with the sender in g_nRecvSource, when a message of `type` waits; else 0. Never blocks.
int NT_PIprobe(int type);

// Blocks until a message of `first` or of `second` waits and returns that type (`first` when
// both do); takes nothing (MsgQueue::WaitEither).
int NT_PIwait_either(int first, int second);

// The sender of the message last taken by Recv or found by NT_PIprobe.
extern int g_nRecvSource;

// The pid of a rank, with its host and executable pointing into the process table (valid
// until MPID_NT_Tcp_End); -1 for a rank outside the job, the out-arguments then untouched.
int MPID_NT_Tcp_GetProcessInfo(int rank, char **host, char **exename);

// The fatal exit (report.h): prints "Error %d, process %d:\n   %s\n", stops the threads,
// closes the connections and ends the process with exit code 1.
[[noreturn]] void nt_tcp_error(const char *text, int code);

// Seconds on the high-resolution counter, and its resolution.
void MPID_NT_Tcp_Wtime(double *seconds);
void MPID_NT_Tcp_Wtick(double *seconds);
