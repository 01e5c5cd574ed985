// The device up on the scripted transport, in a world whose failures are recorded, with
// helpers that write the partners' packets and read the device's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "device/debug.h"
#include "device/device.h"
#include "device/flow.h"
#include "device/packet.h"
#include "device/protocols.h"
#include "device/transfer.h"
#include "fake_transport.h"
#include "mpi/env/startup.h"
#include "mpi/pt2pt/request.h"
#include "world.h"

constexpr int kContext = 7;

// A message's bytes: 0, 1, 2, ... from `seed` on, so that a shifted or mixed copy shows.
inline Bytes pattern(int length, int seed = 0) {
  Bytes bytes(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>((i + seed) * 7 + i / 251);
  return bytes;
}

inline Bytes encode(const MPID_Packet &packet, const Bytes &data = {}) {
  unsigned char raw[MPID_PKT_BUFFER_BYTES] = {};
  const int length = MPID_Pkt_encode(packet, raw);
  Bytes bytes(raw, raw + length);
  if (packet.mode == MPID_PKT_SHORT)
    std::copy(data.begin(), data.end(), bytes.begin() + MPID_PKT_HEADER_BYTES);
  return bytes;
}

inline MPID_Packet decode(const Message &message) {
  return MPID_Pkt_decode(message.bytes.data(), static_cast<int>(message.bytes.size()));
}

class DeviceTest : public WorldTest {
 protected:
  // The process under test is world rank 1 of 4.
  static constexpr int kSelf = 1;
  static constexpr int kSize = 4;

  void SetUp() override {
    WorldTest::SetUp();
    recorder_ = record_failures(world_);
    start();
  }
  void TearDown() override {
    if (MPID_devset != nullptr) MPID_End();
    fake_.reset();
    MPID_MyWorldRank = 0;
    MPID_WorldSize = 1;
    MPID_DebugFlag = MPID_FlowDebugFlag = MPID_MsgDebugFlag = MPID_QueueDumpFlag = 0;
    MPID_PktSize = -1;
    if (MPID_DEBUG_FILE != stdout && MPID_DEBUG_FILE != nullptr) std::fclose(MPID_DEBUG_FILE);
    if (MPID_TRACE_FILE != stdout && MPID_TRACE_FILE != nullptr) std::fclose(MPID_TRACE_FILE);
    MPID_DEBUG_FILE = MPID_TRACE_FILE = nullptr;
    MPI_Errhandler_free(&recorder_);
    WorldTest::TearDown();
  }

  // The device's start-up on a fresh transport; `mem_thresh` > 0 sets MPI_MEM_THRESH.
  void start(int mem_thresh = 0) {
    if (MPID_devset != nullptr) MPID_End();
    fake_.reset();  // the old transport steps down before the new one is installed
    fake_ = std::make_unique<FakeTransport>(kSelf, kSize);
    fake_->peer = [this](const Message &message) { answer(message); };
    if (mem_thresh > 0) setenv("MPI_MEM_THRESH", std::to_string(mem_thresh).c_str(), 1);
    char program[] = "prog";
    char *args[] = {program, nullptr};
    char **argv = args;
    int argc = 1, error = -1;
    MPIR_Device_hooks_install();
    MPID_Init(&argc, &argv, nullptr, &error);
    unsetenv("MPI_MEM_THRESH");
    ASSERT_EQ(error, 0);
  }

  FakeTransport &fake() { return *fake_; }

  // ---- The partners' packets ----
  void short_from(int from, int tag, const Bytes &data, int context = kContext) {
    MPID_Packet p = header(MPID_PKT_SHORT, from, tag, static_cast<int>(data.size()), context);
    fake().deliver(0, from, encode(p, data));
  }
  void long_from(int from, int tag, const Bytes &data, int credit = 0) {
    MPID_Packet p = header(MPID_PKT_LONG, from, tag, static_cast<int>(data.size()), kContext);
    p.flow_info = credit;
    fake().deliver(0, from, encode(p));
    fake().deliver(from + 1, from, data);
  }
  // Announces a message of len bytes; nothing answers the device's "ok to send".
  void announce_from(int from, int tag, int len, uint32_t send_id) {
    MPID_Packet p = header(MPID_PKT_REQUEST_SEND, from, tag, len, kContext);
    p.send_id = send_id;
    fake().deliver(0, from, encode(p));
  }
  // Announces a message; its data goes out when the device answers "ok to send".
  void request_from(int from, int tag, const Bytes &data, uint32_t send_id) {
    announced_[{from, send_id}] = data;
    announce_from(from, tag, static_cast<int>(data.size()), send_id);
  }
  void ok_to_send_from(int from, uint32_t send_id, int recv_id) {
    MPID_Packet p{};
    p.mode = MPID_PKT_OK_TO_SEND;
    p.lrank = static_cast<unsigned>(from);
    p.to = kSelf;
    p.src = from;
    p.seqnum = MPID_PKT_OK_TO_SEND_BYTES;
    p.send_id = send_id;
    p.recv_id = recv_id;
    fake().deliver(0, from, encode(p));
  }
  void flow_from(int from, int credit) {
    MPID_Packet p{};
    p.mode = MPID_PKT_FLOW;
    p.flow_info = credit;
    fake().deliver(0, from, encode(p));
  }
  void proto_ack_from(int from) {
    MPID_Packet p{};
    p.mode = MPID_PKT_PROTO_ACK;
    p.lrank = static_cast<unsigned>(from);
    p.to = kSelf;
    fake().deliver(0, from, encode(p));
  }

  // ---- What the device sent ----
  // The packets (type 0) sent to `dest`, decoded (their data stays in fake().sent).
  std::vector<MPID_Packet> packets_to(int dest) {
    std::vector<MPID_Packet> packets;
    for (const Message &m : fake().sent)
      if (m.type == 0 && m.peer == dest) packets.push_back(decode(m));
    return packets;
  }
  std::vector<Message> data_to(int dest) {
    std::vector<Message> data;
    for (const Message &m : fake().sent)
      if (m.type != 0 && m.peer == dest) data.push_back(m);
    return data;
  }

  // ---- Requests ----
  MPID_RecvHandle *irecv(void *buf, int len, int src = MPI_ANY_SOURCE, int tag = MPI_ANY_TAG,
                         int *error = nullptr) {
    MPID_RecvHandle *rhandle = MPIR_Recv_request_new(MPIR_REQ_RECV);
    int local = 0;
    MPID_IrecvContig(nullptr, buf, len, src, tag, kContext, rhandle, error ? error : &local);
    return rhandle;
  }
  // The data is kept for the test's length: a rendezvous send reads it when it is answered.
  MPID_SendHandle *isend(const Bytes &data, int dest, int tag = 5, int *error = nullptr) {
    MPID_SendHandle *shandle = MPIR_Send_request_new(MPIR_REQ_SEND);
    int local = 0;
    Bytes &kept = outgoing_.emplace_back(data);
    MPID_IsendContig(nullptr, kept.data(), static_cast<int>(kept.size()), kSelf, tag, kContext,
                     dest, shandle, error ? error : &local);
    return shandle;
  }
  // Waits for a receive; its error is returned.
  int wait(MPID_RecvHandle *rhandle, MPI_Status *status = nullptr) {
    int error = 0;
    MPID_RecvComplete(rhandle, status, &error);
    return error;
  }
  template <typename Handle>
  void release(Handle *handle) {
    MPI_Request request = &handle->hdr;
    MPIR_Request_release(&request);
  }

  // Runs the progress step until no packet waits.
  void drain() {
    while (MPID_Progress(0) != -1) {
    }
  }

  // When on, each "request send" the device makes is answered at once with "ok to send"
  // naming this transfer type (counting up).
  int answer_requests_from = 0;

 private:
  MPID_Packet header(unsigned mode, int from, int tag, int len, int context) {
    MPID_Packet p{};
    p.mode = mode;
    p.context_id = static_cast<unsigned>(context);
    p.lrank = static_cast<unsigned>(from);
    p.to = kSelf;
    p.src = from;
    p.seqnum =
        mode == MPID_PKT_REQUEST_SEND ? MPID_PKT_REQUEST_SEND_BYTES : MPID_PKT_HEADER_BYTES + len;
    p.tag = tag;
    p.len = len;
    return p;
  }

  // The partners: an "ok to send" of the device fetches an announced message's data; a
  // "request send" is answered when answer_requests_from is set.
  void answer(const Message &message) {
    if (message.type != 0) return;
    const MPID_Packet p = decode(message);
    if (p.mode == MPID_PKT_OK_TO_SEND) {
      auto found = announced_.find({message.peer, p.send_id});
      if (found != announced_.end()) {
        fake().deliver(p.recv_id, message.peer, found->second);
        announced_.erase(found);
      }
    } else if (p.mode == MPID_PKT_REQUEST_SEND && answer_requests_from > 0) {
      ok_to_send_from(message.peer, p.send_id, answer_requests_from++);
    }
  }

  std::unique_ptr<FakeTransport> fake_;
  std::map<std::pair<int, uint32_t>, Bytes> announced_;
  std::deque<Bytes> outgoing_;
  MPI_Errhandler recorder_ = MPI_ERRHANDLER_NULL;
};
