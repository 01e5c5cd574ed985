// The device's calls into the transport, each traced on the trace stream with the position
// of its caller: packets (type 0), eager data (the sender's rank + 1) and rendezvous data
// (the transfer type).
#pragma once

#include "device/transport_port.h"

void MPID_Send_control(const void *packet, int length, int dest, const char *file, int line);
// A packet and its eager data, in one piece where the transport can.
void MPID_Send_control_and_eager_data(const void *packet, int packet_length, const void *buf,
                                      int length, int dest, const char *file, int line);
void MPID_Send_transfer(int transfer, const void *buf, int length, int dest, const char *file,
                        int line);
// The next packet, blocking; returns its length (-1: longer than the buffer).
int MPID_Recv_packet(void *buffer, int capacity, int *from, const char *file, int line);
// The eager data of `from`; returns its length (-1: longer than capacity, the rest dropped).
int MPID_Recv_eager_data(int from, void *buf, int capacity, const char *file, int line);
// The data of a transfer; returns its length (-1: longer than capacity, the rest dropped).
int MPID_Recv_transfer(int transfer, void *buf, int capacity, const char *file, int line);

// The transport type of the eager data that world rank `sender` sends.
inline int MPID_Eager_type(int sender) { return sender + 1; }

#define MPID_SEND_CONTROL(packet, length, dest) \
  MPID_Send_control((packet), (length), (dest), __FILE_NAME__, __LINE__)
#define MPID_SEND_CONTROL_AND_EAGER_DATA(packet, packet_length, buf, length, dest)     \
  MPID_Send_control_and_eager_data((packet), (packet_length), (buf), (length), (dest), \
                                   __FILE_NAME__, __LINE__)
#define MPID_SEND_TRANSFER(transfer, buf, length, dest) \
  MPID_Send_transfer((transfer), (buf), (length), (dest), __FILE_NAME__, __LINE__)
#define MPID_RECV_PACKET(buffer, capacity, from) \
  MPID_Recv_packet((buffer), (capacity), (from), __FILE_NAME__, __LINE__)
#define MPID_RECV_EAGER_DATA(from, buf, capacity) \
  MPID_Recv_eager_data((from), (buf), (capacity), __FILE_NAME__, __LINE__)
#define MPID_RECV_TRANSFER(transfer, buf, capacity) \
  MPID_Recv_transfer((transfer), (buf), (capacity), __FILE_NAME__, __LINE__)
