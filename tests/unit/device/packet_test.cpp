/*
 * Checks the wire form of device packets: how a packet becomes bytes and back, which received
 * packets are turned down, and what a dump prints. The encode test goes both ways on each case,
 * comparing the bytes with words written out by hand, so an error made alike in encoder and
 * decoder still shows. The fault test feeds ready-made packets to the check, with no bytes
 * involved. The dump test prints through a temporary file and compares the whole text.
 */
#include "device/packet.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "device/world.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian words, written out by hand.
Bytes words(std::initializer_list<uint32_t> values) {
  Bytes bytes;
  for (uint32_t v : values) {
    // Shifting by 8 * i takes the low byte first whatever the host's byte order: 0x00a24681
    // becomes 81 46 a2 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  return bytes;
}

// The first word packs three fields: mode in bits 0 to 4, context in bits 5 to 20, lrank in bits
// 21 to 31. For "packed fields apart", 1 + (0x1234 << 5) + (5 << 21) = 0x00a24681. The words after
// it are to, src, seqnum, flow_info, tag and len, which makes 28 bytes.
TEST(Packet, EncodesEveryFieldAtItsExtremes) {
  const struct {
    const char *what;
    MPID_Packet packet;
    Bytes wire;
  } cases[] = {
      {"all zero short",
       {MPID_PKT_SHORT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
       words({0, 0, 0, 0, 0, 0, 0})},
      {"every packed bit set",
       {31, 0xffff, 0x7ff, INT_MAX, INT_MIN, -1, 0x7fffffff, 0x3fffffff, -1, 0, 0, nullptr, 0},
       words({0xffffffff, 0x7fffffff, 0x80000000, 0xffffffff, 0x7fffffff, 0x3fffffff, 0xffffffff})},
      {"packed fields apart",
       {MPID_PKT_LONG, 0x1234, 5, 2, 3, 1052, 77, 9, 1024, 0, 0, nullptr, 0},
       words({0x00a24681, 2, 3, 1052, 77, 9, 1024})},
      {"highest rank alone",
       {0, 0, 0x7ff, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
       words({0xffe00000, 0, 0, 0, 0, 0, 0})},
      {"highest context alone",
       {0, 0xffff, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0},
       words({0x001fffe0, 0, 0, 0, 0, 0, 0})},
      {"request send: the id behind the header, 4 bytes unused",
       {MPID_PKT_REQUEST_SEND, 1, 2, 3, 4, 36, 0, 6, 128000, 0xfedcba98, 0, nullptr, 0},
       words({0x00400022, 3, 4, 36, 0, 6, 128000, 0xfedcba98, 0})},
      {"ok to send: the send id in the tag word, the receive id behind",
       {MPID_PKT_OK_TO_SEND, 0, 3, 2, 3, 32, 0, 0, 0, 0xffffffff, INT_MAX, nullptr, 0},
       words({0x00600004, 2, 3, 32, 0, 0xffffffff, 0, 0x7fffffff})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed first, so the four unused bytes of a request send compare equal to the expected 0
    // unless the encoder writes something else there.
    unsigned char raw[MPID_PKT_BUFFER_BYTES] = {};
    MPID_Packet packet = c.packet;
    const int length = MPID_Pkt_encode(packet, raw);
    // A short packet's length also counts the data that follows the header, while the table lists
    // header words alone.
    const int expected_length =
        c.packet.mode == MPID_PKT_SHORT ? 28 + c.packet.len : static_cast<int>(c.wire.size());
    EXPECT_EQ(length, expected_length);
    EXPECT_EQ(Bytes(raw, raw + c.wire.size()), c.wire);

    const MPID_Packet back = MPID_Pkt_decode(raw, static_cast<int>(c.wire.size()));
    EXPECT_EQ(back.mode, c.packet.mode);
    EXPECT_EQ(back.context_id, c.packet.context_id);
    EXPECT_EQ(back.lrank, c.packet.lrank);
    EXPECT_EQ(back.to, c.packet.to);
    EXPECT_EQ(back.src, c.packet.src);
    EXPECT_EQ(back.seqnum, c.packet.seqnum);
    EXPECT_EQ(back.flow_info, c.packet.flow_info);
    // An "ok to send" carries the send id where the tag would be (word 5), so its tag does not
    // survive the trip.
    if (c.packet.mode != MPID_PKT_OK_TO_SEND) {
      EXPECT_EQ(back.tag, c.packet.tag);
    }
    EXPECT_EQ(back.len, c.packet.len);
    EXPECT_EQ(back.send_id, c.packet.send_id);
    EXPECT_EQ(back.recv_id, c.packet.recv_id);
    // The decoded packet points into the raw buffer just behind the header and copies nothing, so
    // it is usable only as long as that buffer.
    EXPECT_EQ(back.data, raw + 28);
  }
}

TEST(Packet, RefusesWhatCannotBeUsed) {
  // Fields not set here are zero, and recv_id is 1024, the lowest one accepted, so a case fails
  // only for the reason it names.
  auto packet = [](unsigned mode, int len, int received) {
    MPID_Packet p{};
    p.mode = mode;
    p.src = 2;
    p.len = len;
    p.received = received;
    p.recv_id = 1024;
    return p;
  };
  const struct {
    MPID_Packet packet;
    int from;
    const char *fault;  // null: usable
  } cases[] = {
      {packet(MPID_PKT_SHORT, 0, 28), 2, nullptr},
      {packet(MPID_PKT_SHORT, 1023, 1051), 2, nullptr},
      {packet(MPID_PKT_SHORT, 1024, 1052), 2, "short length out of range"},
      {packet(MPID_PKT_SHORT, -1, 28), 2, "short length out of range"},
      {packet(MPID_PKT_SHORT, 10, 37), 2, "short length does not match the bytes received"},
      {packet(MPID_PKT_SHORT, 10, 39), 2, "short length does not match the bytes received"},
      {packet(MPID_PKT_SHORT, 0, 27), 2, "shorter than a header"},
      {packet(MPID_PKT_SHORT, 0, 28), 3, "sender word is not the sender"},
      {packet(MPID_PKT_LONG, 5000, 28), 2, nullptr},
      {packet(MPID_PKT_LONG, -5, 28), 2, "negative length"},
      {packet(MPID_PKT_LONG, 5000, 32), 2, "wrong size"},
      {packet(MPID_PKT_REQUEST_SEND, 200000, 36), 2, nullptr},
      {packet(MPID_PKT_REQUEST_SEND, 200000, 28), 2, "wrong size"},
      {packet(MPID_PKT_REQUEST_SEND, INT_MIN, 36), 2, "negative length"},
      {packet(MPID_PKT_OK_TO_SEND, 0, 32), 2, nullptr},
      {packet(MPID_PKT_OK_TO_SEND, 0, 28), 2, "wrong size"},
      {packet(MPID_PKT_FLOW, 0, 28), 7, nullptr},  // not counted: no sender word
      {packet(MPID_PKT_PROTO_ACK, 0, 36), 7, "wrong size"},
      {packet(17, 0, 28), 2, nullptr},  // unknown modes are the progress step's to drop
  };
  // Sizes are exact: a short packet of 10 bytes must arrive as 38, a long header as 28, a request
  // send as 36, an "ok to send" as 32.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.packet.mode << " len " << c.packet.len
                                    << " received " << c.packet.received);
    const char *fault = MPID_Pkt_fault(c.packet, c.from);
    // EXPECT_STREQ takes two null pointers as equal and a null against a text as different, so
    // usable packets need no branch of their own.
    EXPECT_STREQ(fault, c.fault);
  }

  // These faults depend on fields the table does not vary. Each packet is otherwise usable, and
  // its value lies one below the lowest allowed: 1023, -1 and -1.
  MPID_Packet p = packet(MPID_PKT_OK_TO_SEND, 0, 32);
  p.recv_id = 1023;
  EXPECT_STREQ(MPID_Pkt_fault(p, 2), "receive id below the transfer types");
  p = packet(MPID_PKT_REQUEST_SEND, 0, 36);
  p.tag = -1;
  EXPECT_STREQ(MPID_Pkt_fault(p, 2), "negative tag");
  p = packet(MPID_PKT_FLOW, 0, 28);
  p.flow_info = -1;
  EXPECT_STREQ(MPID_Pkt_fault(p, 2), "negative credit");
}

std::string dump(const MPID_Packet &packet) {
  FILE *file = std::tmpfile();
  MPID_Print_packet(file, packet);
  // A stream that was written must be repositioned before it is read; this also goes back to the
  // start of the text.
  std::rewind(file);
  std::string text;
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

// One packet with all its fields filled is printed under each mode, so a field that does not
// belong to a layout would show up. The ids print in hexadecimal (1025 as 401), the other numbers
// in decimal.
TEST(Packet, DumpsEachModeInItsOwnLayout) {
  MPID_MyWorldRank = 0;
  MPID_Packet p{};
  p.context_id = 7;
  p.lrank = 2;
  p.to = 1;
  p.src = 2;
  p.tag = 9;
  p.len = 100;
  p.seqnum = 128;
  p.flow_info = 4096;
  p.send_id = 0xabc;
  p.recv_id = 1025;
  const struct {
    unsigned mode;
    const char *text;
  } cases[] = {
      {MPID_PKT_SHORT,
       "[0] PKT =\n\tlen        = 100\n\ttag        = 9\n\tcontext_id = 7\n\tlrank      = 2\n"
       "\tseqnum     = 128\n\tmode       = short\n"},
      {MPID_PKT_REQUEST_SEND,
       "[0] PKT =\n\tlen        = 100\n\ttag        = 9\n\tcontext_id = 7\n\tlrank      = 2\n"
       "\tto         = 1\n\tseqnum     = 128\n\tsend_id    = abc\n\tmode       = request send\n"},
      {MPID_PKT_OK_TO_SEND,
       "[0] PKT =\n\tlrank      = 2\n\tto         = 1\n\tseqnum     = 128\n"
       "\tsend_id    = abc\n\trecv_id    = 401\n\tmode       = ok to send\n"},
      {MPID_PKT_FLOW, "[0] PKT =\n\tflow info  = 4096\nflow control\n"},
      {MPID_PKT_ACK_PROTO, "[0] PKT =\n\tlrank  = 2\n\tto     = 1\n\tmode   = Ack protocol\n"},
      {5, "[0] PKT =\n\nMode 5 is unknown!\n\n"},
  };
  for (const auto &c : cases) {
    p.mode = c.mode;
    EXPECT_EQ(dump(p), c.text) << "mode " << c.mode;
  }
}

}  // namespace
