#include "transport/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "transport/msg_queue.h"
#include "transport/proc_table.h"
#include "transport/report.h"
#include "transport/wire.h"

namespace tarvo::transport {

enum class ReadResult { kBytes, kDrained, kWouldBlock, kClosed, kFailed };

struct FrameReader::Received {
  ReadResult result;
  int count;  // bytes, for kBytes and kDrained

  bool Broken() const { return result == ReadResult::kClosed || result == ReadResult::kFailed; }
  bool Drained() const { return result == ReadResult::kDrained; }
};

// A receive that brings fewer bytes than asked for means the socket has no more for now, so
// the pass ends there instead of asking again only to be told so.
FrameReport FrameReader::Read() {
  if (stage_ == nullptr) {
    stage_ = std::make_unique_for_overwrite<char[]>(kFirstStageSize);
    stage_size_ = kFirstStageSize;
  }
  FrameReport report{false, false, 0, 0};
  bool drained = false;
  for (int frames = 0; frames < kFramesPerPass;) {
    if (!in_payload_) {
      if (Staged() >= kHeaderSize) {
        BeginPayload();
        continue;
      }
      if (drained) return report;
      const Received got = FillStage();
      if (got.result == ReadResult::kWouldBlock) return report;
      if (got.Broken()) {
        const int error = got.result == ReadResult::kClosed ? 0 : WSAGetLastError();
        return {true, true, error, Staged()};
      }
      report.progress = true;
      drained = got.Drained();
      TraceHeaderBytes();
      continue;
    }
    if (payload_bytes_ < length_ && Staged() > 0) {
      TakeStaged();
    } else if (payload_bytes_ < length_) {
      if (drained) return report;
      const Received got = ReadPayload();
      if (got.result == ReadResult::kWouldBlock) return report;
      if (got.Broken()) {
        nt_tcp_errorf(got.result == ReadResult::kClosed ? 1 : WSAGetLastError(),
                      "CommunicationThread: Receiving buffer failed from socket %d", rank_);
      }
      report.progress = true;
      drained = got.Drained();
    }
    if (payload_bytes_ == length_) {
      slot_->Signal();
      nt_tcp_trace("process %d: Message(%d, len %d) inserted in queue.\n", g_nIproc, type_,
                   length_);
      in_payload_ = false;
      ++frames;
    }
  }
  return report;
}

bool FrameReader::HasStagedWork() const {
  return in_payload_ ? Staged() > 0 : Staged() >= kHeaderSize;
}

FrameReader::Received FrameReader::Receive(char *into, int room) {
  const int n = recv(sock_, into, room, 0);
  if (n == SOCKET_ERROR) {
    const bool later = WSAGetLastError() == WSAEWOULDBLOCK;
    return {later ? ReadResult::kWouldBlock : ReadResult::kFailed, 0};
  }
  if (n == 0) return {ReadResult::kClosed, 0};
  return {n < room ? ReadResult::kDrained : ReadResult::kBytes, n};
}

// One receive into the stage's free space, after moving what is left to its front.
FrameReader::Received FrameReader::FillStage() {
  if (stage_begin_ > 0) {
    std::memmove(stage_.get(), stage_.get() + stage_begin_, static_cast<size_t>(Staged()));
    stage_end_ -= stage_begin_;
    stage_begin_ = 0;
  }
  const int room = stage_size_ - stage_end_;
  const Received got = Receive(stage_.get() + stage_end_, room);
  stage_end_ += got.count;
  if (got.result == ReadResult::kBytes && got.count == room) GrowStage();
  return got;
}

// The staged bytes move along into a stage twice as large.
void FrameReader::GrowStage() {
  if (stage_size_ >= kStageSize) return;
  const int size = std::min(2 * stage_size_, kStageSize);
  auto larger = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  std::memcpy(larger.get(), stage_.get() + stage_begin_, static_cast<size_t>(Staged()));
  stage_end_ -= stage_begin_;
  stage_begin_ = 0;
  stage_ = std::move(larger);
  stage_size_ = size;
}

// The stage is empty: a large rest of the payload is received in place, a small one staged.
FrameReader::Received FrameReader::ReadPayload() {
  const int want = length_ - payload_bytes_;
  if (want < stage_size_) {
    const Received got = FillStage();
    TakeStaged();
    return got;
  }
  const Received got = Receive(payload_ + payload_bytes_, want);
  payload_bytes_ += got.count;
  slot_->landed.store(payload_bytes_, std::memory_order_release);
  return got;
}

// As much of the payload as the stage holds.
void FrameReader::TakeStaged() {
  const int take = std::min(length_ - payload_bytes_, Staged());
  if (take <= 0) return;
  std::memcpy(payload_ + payload_bytes_, stage_.get() + stage_begin_, static_cast<size_t>(take));
  stage_begin_ += take;
  payload_bytes_ += take;
  slot_->landed.store(payload_bytes_, std::memory_order_release);
}

void FrameReader::BeginPayload() {
  const char *header = stage_.get() + stage_begin_;
  stage_begin_ += kHeaderSize;
  type_ = GetInt32(header);
  length_ = GetInt32(header + 4);
  nt_tcp_trace("process %d: communication socket received length: %d\n", g_nIproc, length_);
  // A negative length is refused by the queue as no buffer.
  payload_ = static_cast<char *>(g_MsgQueue.Insert(type_, length_, rank_, &slot_));
  if (payload_ == nullptr) nt_tcp_error("CommunicationThread: memory allocation failed.", 1);
  payload_bytes_ = 0;
  in_payload_ = true;
}

void FrameReader::TraceHeaderBytes() const {
  nt_tcp_trace("process %d: communication socket signalled: %d\n", g_nIproc, rank_);
  if (Staged() >= 4) {
    nt_tcp_trace("process %d: communication socket received tag: %d\n", g_nIproc,
                 GetInt32(stage_.get() + stage_begin_));
  }
}

}  // namespace tarvo::transport
