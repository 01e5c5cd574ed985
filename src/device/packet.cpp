#include "device/packet.h"

#include "device/world.h"

namespace {

// Five bits let the wire carry modes 0 to 31. Each shift is the sum of the widths below it: 5,
// then 5 + 16 = 21, and the 11 rank bits fill the word.
constexpr unsigned kModeBits = 0x1f;
constexpr int kContextShift = 5;
constexpr int kLrankShift = 21;

struct ModeRow {
  unsigned mode;
  const char *name;
  bool counted;  // a packet the window counts
};

// Searched by value, so the order of rows is free. A mode without a row, such as 3 or 5 to 8, has
// no name and is not counted.
constexpr ModeRow kModes[] = {
    {MPID_PKT_SHORT, "short", true},
    {MPID_PKT_LONG, "long", true},
    {MPID_PKT_REQUEST_SEND, "request send", true},
    {MPID_PKT_OK_TO_SEND, "ok to send", true},
    {MPID_PKT_FLOW, "flow control", false},
    {MPID_PKT_PROTO_ACK, "protocol ACK", false},
    {MPID_PKT_ACK_PROTO, "Ack protocol", false},
};

const ModeRow *row_of(unsigned mode) {
  for (const ModeRow &row : kModes) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

// Restores the sign that the casts in MPID_Pkt_encode took off: 0xffffffff reads as -1, so
// MPID_Pkt_fault can test for negative values.
int as_int(uint32_t word) { return static_cast<int>(word); }

}  // namespace

// Shifting the value gives the same bytes on any host and needs no alignment: 0x01020304 is stored
// as 04 03 02 01.
void MPID_Pkt_put_word(unsigned char *out, int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t MPID_Pkt_get_word(const unsigned char *in, int offset) {
  uint32_t value = 0;
  // The byte is widened before the shift; left to promote to int, 0x80 << 24 would not fit.
  for (int i = 0; i < 4; ++i) value |= uint32_t{in[offset + i]} << (8 * i);
  return value;
}

MPID_Packet MPID_Pkt_message(unsigned mode, int context_id, int lrank, int tag, int len, int dest) {
  // Fields not set below stay 0, among them flow_info and send_id; a request send needs its
  // send_id filled in before it is encoded.
  MPID_Packet packet{};
  packet.mode = mode;
  packet.context_id = static_cast<unsigned>(context_id);
  packet.lrank = static_cast<unsigned>(lrank);
  packet.to = dest;
  packet.src = MPID_MyWorldRank;
  // For a long packet this figure includes data that is not in the packet: 5000 bytes give 5028,
  // though MPID_Pkt_encode returns 28.
  packet.seqnum =
      mode == MPID_PKT_REQUEST_SEND ? MPID_PKT_REQUEST_SEND_BYTES : MPID_PKT_HEADER_BYTES + len;
  packet.tag = tag;
  packet.len = len;
  return packet;
}

int MPID_Pkt_encode(const MPID_Packet &packet, unsigned char *out) {
  // Mode 2, context 3 and rank 1 give 2 + (3 << 5) + (1 << 21) = 0x200062. The masks keep an
  // oversized value out of the neighbouring field by dropping its high bits.
  const uint32_t word0 = (packet.mode & kModeBits) |
                         (packet.context_id & MPID_PKT_MAX_CONTEXT) << kContextShift |
                         (packet.lrank & MPID_PKT_MAX_LRANK) << kLrankShift;
  MPID_Pkt_put_word(out, 0, word0);
  MPID_Pkt_put_word(out, MPID_PKT_TO, static_cast<uint32_t>(packet.to));
  MPID_Pkt_put_word(out, MPID_PKT_SRC, static_cast<uint32_t>(packet.src));
  MPID_Pkt_put_word(out, MPID_PKT_SEQNUM, static_cast<uint32_t>(packet.seqnum));
  MPID_Pkt_put_word(out, MPID_PKT_FLOW_INFO, static_cast<uint32_t>(packet.flow_info));
  MPID_Pkt_put_word(out, MPID_PKT_TAG, static_cast<uint32_t>(packet.tag));
  MPID_Pkt_put_word(out, MPID_PKT_LEN, static_cast<uint32_t>(packet.len));
  switch (packet.mode) {
    case MPID_PKT_REQUEST_SEND:
      MPID_Pkt_put_word(out, MPID_PKT_EXTRA, packet.send_id);
      // Cleared because all 36 bytes are sent, and out may hold leftovers.
      MPID_Pkt_put_word(out, MPID_PKT_EXTRA + 4, 0);
      return MPID_PKT_REQUEST_SEND_BYTES;
    case MPID_PKT_OK_TO_SEND:
      // Replaces the tag written above, so this has to come after the common words.
      MPID_Pkt_put_word(out, MPID_PKT_TAG, packet.send_id);
      MPID_Pkt_put_word(out, MPID_PKT_EXTRA, static_cast<uint32_t>(packet.recv_id));
      return MPID_PKT_OK_TO_SEND_BYTES;
    case MPID_PKT_SHORT:
      return MPID_PKT_HEADER_BYTES + packet.len;
    default:
      return MPID_PKT_HEADER_BYTES;
  }
}

MPID_Packet MPID_Pkt_decode(const unsigned char *in, int received) {
  MPID_Packet packet{};
  const uint32_t word0 = MPID_Pkt_get_word(in, 0);
  packet.mode = word0 & kModeBits;
  packet.context_id = (word0 >> kContextShift) & MPID_PKT_MAX_CONTEXT;
  packet.lrank = (word0 >> kLrankShift) & MPID_PKT_MAX_LRANK;
  packet.to = as_int(MPID_Pkt_get_word(in, MPID_PKT_TO));
  packet.src = as_int(MPID_Pkt_get_word(in, MPID_PKT_SRC));
  packet.seqnum = as_int(MPID_Pkt_get_word(in, MPID_PKT_SEQNUM));
  packet.flow_info = as_int(MPID_Pkt_get_word(in, MPID_PKT_FLOW_INFO));
  packet.tag = as_int(MPID_Pkt_get_word(in, MPID_PKT_TAG));
  packet.len = as_int(MPID_Pkt_get_word(in, MPID_PKT_LEN));
  // The ids are read only if enough bytes arrived to hold them; otherwise they stay 0 and
  // MPID_Pkt_fault reports the size.
  if (packet.mode == MPID_PKT_REQUEST_SEND && received >= MPID_PKT_REQUEST_SEND_BYTES) {
    packet.send_id = MPID_Pkt_get_word(in, MPID_PKT_EXTRA);
  } else if (packet.mode == MPID_PKT_OK_TO_SEND && received >= MPID_PKT_OK_TO_SEND_BYTES) {
    packet.send_id = MPID_Pkt_get_word(in, MPID_PKT_TAG);
    packet.recv_id = as_int(MPID_Pkt_get_word(in, MPID_PKT_EXTRA));
  }
  // Points into the caller's buffer, so the record is usable only as long as that buffer is.
  packet.data = in + MPID_PKT_HEADER_BYTES;
  packet.received = received;
  return packet;
}

const char *MPID_Pkt_fault(const MPID_Packet &packet, int from) {
  // Has to come first: in a message below 28 bytes some words never arrived, so no field can be
  // judged.
  if (packet.received < MPID_PKT_HEADER_BYTES) return "shorter than a header";
  const ModeRow *row = row_of(packet.mode);
  if (row == nullptr) return nullptr;  // unknown modes are dropped by the progress step
  if (row->counted && packet.src != from) return "sender word is not the sender";
  // Limited to modes 0 to 2 because an ok to send carries its send id in the tag word, where the
  // top bit may be set.
  if (packet.mode <= MPID_PKT_REQUEST_SEND && packet.tag < 0) return "negative tag";
  switch (packet.mode) {
    case MPID_PKT_SHORT:
      // Accepts 0 to 1023. Checking the range first also keeps the sum in the next test from
      // overflowing.
      if (packet.len < 0 || packet.len >= MPID_PKT_MAX_DATA) return "short length out of range";
      if (packet.received != MPID_PKT_HEADER_BYTES + packet.len)
        return "short length does not match the bytes received";
      return nullptr;
    case MPID_PKT_LONG:
      if (packet.len < 0) return "negative length";
      if (packet.flow_info < 0) return "negative credit";
      break;
    case MPID_PKT_REQUEST_SEND:
      if (packet.len < 0) return "negative length";
      return packet.received == MPID_PKT_REQUEST_SEND_BYTES ? nullptr : "wrong size";
    case MPID_PKT_OK_TO_SEND:
      // The size is checked before recv_id, which is only filled in when all 32 bytes are there.
      if (packet.received != MPID_PKT_OK_TO_SEND_BYTES) return "wrong size";
      return packet.recv_id < MPID_FIRST_TRANSFER ? "receive id below the transfer types" : nullptr;
    case MPID_PKT_FLOW:
      if (packet.flow_info < 0) return "negative credit";
      break;
    default:
      break;
  }
  // Reached by long, flow control and both acknowledgement packets, which are a bare header of
  // exactly 28 bytes.
  return packet.received == MPID_PKT_HEADER_BYTES ? nullptr : "wrong size";
}

const char *MPID_Pkt_mode_name(unsigned mode) {
  const ModeRow *row = row_of(mode);
  return row != nullptr ? row->name : nullptr;
}

void MPID_Print_mode(FILE *stream, const MPID_Packet &packet) {
  if (const char *name = MPID_Pkt_mode_name(packet.mode)) {
    std::fputs(name, stream);
  } else {
    std::fprintf(stream, "Mode %d is unknown!\n", static_cast<int>(packet.mode));
  }
}

// The number in brackets is the rank of the printing process, not the sender's. MPID_Print_mode
// ends the dump, completing the "mode =" label where one was printed.
void MPID_Print_packet(FILE *stream, const MPID_Packet &packet) {
  const int context = static_cast<int>(packet.context_id);
  const int lrank = static_cast<int>(packet.lrank);
  char send_id[32], recv_id[32];
  std::snprintf(send_id, sizeof send_id, "%lx", static_cast<unsigned long>(packet.send_id));
  // Going through uint32_t prevents sign extension where long has 64 bits: -1 prints as ffffffff,
  // not as sixteen digits.
  std::snprintf(recv_id, sizeof recv_id, "%lx",
                static_cast<unsigned long>(static_cast<uint32_t>(packet.recv_id)));
  std::fprintf(stream, "[%d] PKT =\n", MPID_MyWorldRank);
  switch (packet.mode) {
    case MPID_PKT_SHORT:
    case MPID_PKT_LONG:
      std::fprintf(stream,
                   "\tlen        = %d\n\ttag        = %d\n\tcontext_id = %d\n"
                   "\tlrank      = %d\n\tseqnum     = %d\n\tmode       = ",
                   packet.len, packet.tag, context, lrank, packet.seqnum);
      break;
    case MPID_PKT_REQUEST_SEND:
      std::fprintf(stream,
                   "\tlen        = %d\n\ttag        = %d\n\tcontext_id = %d\n"
                   "\tlrank      = %d\n\tto         = %d\n\tseqnum     = %d\n"
                   "\tsend_id    = %s\n\tmode       = ",
                   packet.len, packet.tag, context, lrank, packet.to, packet.seqnum, send_id);
      break;
    case MPID_PKT_OK_TO_SEND:
      std::fprintf(stream,
                   "\tlrank      = %d\n\tto         = %d\n\tseqnum     = %d\n"
                   "\tsend_id    = %s\n\trecv_id    = %s\n\tmode       = ",
                   lrank, packet.to, packet.seqnum, send_id, recv_id);
      break;
    case MPID_PKT_FLOW:
      std::fprintf(stream, "\tflow info  = %d\n", packet.flow_info);
      break;
    case MPID_PKT_PROTO_ACK:
    case MPID_PKT_ACK_PROTO:
      std::fprintf(stream, "\tlrank  = %d\n\tto     = %d\n\tmode   = ", lrank, packet.to);
      break;
    default:
      std::fputs("\n", stream);
      break;
  }
  MPID_Print_mode(stream, packet);
  std::fputs("\n", stream);
}
