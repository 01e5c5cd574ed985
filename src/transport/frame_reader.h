// Reading one data connection's frames (type, length, payload) into the message queue.
//
// The connection is read in large pieces into a staging buffer of its own, so that one
// receive brings in every small frame that has arrived; the part of a payload that does not
// fit the stage is received straight into the queue's buffer. A read goes only as far as the
// bytes have come, and the next one goes on from there.
//
// The stage starts small and doubles, up to its largest size, each time a receive fills it:
// a job keeps a connection to every peer, and most peers send a few small packets.
#pragma once

#include <memory>

#include "platform/winsock.h"

struct MsgEventSlot;

namespace tarvo::transport {

// What a pass over the connection came to.
struct FrameReport {
  bool progress;     // bytes came in
  bool failed;       // the connection could not be read on between or within frame headers
  int error;         // the Winsock error of the failure, 0 when the peer closed
  int header_bytes;  // how much of the next header had come when it failed
};

class FrameReader {
 public:
  static constexpr int kHeaderSize = 8;  // type, length
  // Frames taken in one pass, so that a busy peer cannot starve the others.
  static constexpr int kFramesPerPass = 64;
  // Bytes received at once, at first and at most; a payload's rest beyond the stage's
  // size is received in place.
  static constexpr int kFirstStageSize = 2 * 1024;
  static constexpr int kStageSize = 32 * 1024;

  FrameReader(SOCKET sock, int rank) : sock_(sock), rank_(rank) {}

  // Takes complete frames off the stage and receives on while the socket has bytes. A payload
  // that cannot be read on ends the process.
  FrameReport Read();

  // Whether the stage holds the next piece of work, which no poll of the socket announces.
  bool HasStagedWork() const;

 private:
  struct Received;
  Received Receive(char *into, int room);
  Received FillStage();
  void GrowStage();
  Received ReadPayload();
  void TakeStaged();
  void BeginPayload();
  void TraceHeaderBytes() const;
  int Staged() const { return stage_end_ - stage_begin_; }

  SOCKET sock_;
  int rank_;
  // The frame being read; its payload is pending from the moment its header has been taken
  // off the stage.
  bool in_payload_ = false;
  int type_ = 0;
  int length_ = 0;
  int payload_bytes_ = 0;
  char *payload_ = nullptr;
  MsgEventSlot *slot_ = nullptr;
  // Bytes received and not taken yet: stage_[stage_begin_, stage_end_).
  std::unique_ptr<char[]> stage_;
  int stage_size_ = 0;
  int stage_begin_ = 0;
  int stage_end_ = 0;
};

}  // namespace tarvo::transport
