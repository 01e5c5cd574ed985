// The device packet: a 28-byte header of little-endian 32-bit words, sent as a transport
// message of type 0, with the data of a short message behind it. The first word packs mode
// (bits 0-4), context id (bits 5-20) and the sender's rank (bits 21-31). Packets are written
// and read with explicit shifts, never through a struct laid over the bytes, and nothing on
// the wire is an address.
#pragma once

#include <cstdint>
#include <cstdio>

enum MPID_Pkt_mode : unsigned {
  MPID_PKT_SHORT = 0,
  MPID_PKT_LONG = 1,
  MPID_PKT_REQUEST_SEND = 2,
  MPID_PKT_DISCARDED = 3,  // never sent; dropped with an internal-error line
  MPID_PKT_OK_TO_SEND = 4,
  MPID_PKT_FLOW = 9,
  MPID_PKT_PROTO_ACK = 10,
  MPID_PKT_ACK_PROTO = 11,
};

constexpr int MPID_PKT_HEADER_BYTES = 28;
constexpr int MPID_PKT_MAX_DATA = 1024;
constexpr int MPID_PKT_BUFFER_BYTES = MPID_PKT_HEADER_BYTES + MPID_PKT_MAX_DATA;  // 1052
constexpr int MPID_PKT_REQUEST_SEND_BYTES = 36;  // header, send id, 4 unused bytes
constexpr int MPID_PKT_OK_TO_SEND_BYTES = 32;    // header, receive id

// The first transport type of rendezvous data; eager data of rank r travels as type r + 1.
constexpr int MPID_FIRST_TRANSFER = 1024;

constexpr unsigned MPID_PKT_MAX_CONTEXT = 0xffff;  // 16 bits
constexpr unsigned MPID_PKT_MAX_LRANK = 0x7ff;     // 11 bits

// Word offsets.
constexpr int MPID_PKT_TO = 4;
constexpr int MPID_PKT_SRC = 8;
constexpr int MPID_PKT_SEQNUM = 12;
constexpr int MPID_PKT_FLOW_INFO = 16;
constexpr int MPID_PKT_TAG = 20;  // "ok to send": the send id
constexpr int MPID_PKT_LEN = 24;
constexpr int MPID_PKT_EXTRA = 28;  // "request send": send id; "ok to send": receive id

// A packet's fields, as written or as read. Fields a mode does not use are 0 when written.
struct MPID_Packet {
  unsigned mode, context_id, lrank;
  int to, src, seqnum, flow_info, tag, len;
  uint32_t send_id;  // "request send" and "ok to send"
  int recv_id;       // "ok to send"
  // When read: the bytes behind the header and how many bytes the message had in all.
  const unsigned char *data;
  int received;
};

// The packet that announces a message of `len` bytes from this process to world rank dest:
// mode (short, long or request send), context id, the sender's rank in the communicator,
// destination, sender, length figure, tag and length.
MPID_Packet MPID_Pkt_message(unsigned mode, int context_id, int lrank, int tag, int len, int dest);

// Writes the header (and the send or receive id of its mode) into out, which holds at least
// MPID_PKT_BUFFER_BYTES; returns the bytes to send (a short packet's data is the caller's to
// copy behind the header).
int MPID_Pkt_encode(const MPID_Packet &packet, unsigned char *out);
// Reads a received message of `received` bytes (at least the header).
MPID_Packet MPID_Pkt_decode(const unsigned char *in, int received);

// Little-endian words.
void MPID_Pkt_put_word(unsigned char *out, int offset, uint32_t value);
uint32_t MPID_Pkt_get_word(const unsigned char *in, int offset);

// What is wrong with a packet that arrived from `from`, or null when it may be used: its size
// must fit its mode and length, its sender word must be the transport's sender, and a
// receive id must name a transfer type.
const char *MPID_Pkt_fault(const MPID_Packet &packet, int from);

// The packet dump of the debug output, and the name of the mode.
void MPID_Print_packet(FILE *stream, const MPID_Packet &packet);
void MPID_Print_mode(FILE *stream, const MPID_Packet &packet);
// The name the dump gives a mode; null for a mode that is never sent.
const char *MPID_Pkt_mode_name(unsigned mode);
