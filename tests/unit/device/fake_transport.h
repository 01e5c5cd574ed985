// A scripted transport for the device's tests: messages the test delivers wait by type, as
// the message queue would keep them; what the device sends is recorded, and a message to
// the process itself comes back to it. Where the device would block with nothing to take,
// `idle` runs (the partners' turn: it may deliver more); when it has nothing left either,
// the wait fails the test with NeverArrives instead of hanging it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/transport_port.h"
#include "device/world.h"
#include "transport/report.h"

using Bytes = std::vector<unsigned char>;

struct Message {
  int type;
  int peer;  // sent: the destination; delivered: the source
  Bytes bytes;
};

struct NeverArrives : std::runtime_error {
  explicit NeverArrives(int type)
      : std::runtime_error("the device waits for a message of type " + std::to_string(type) +
                           " that nothing will send") {}
};

class FakeTransport {
 public:
  FakeTransport(int rank, int size) : rank_(rank), size_(size) {
    current() = this;
    MPID_transport = &kPort;
  }
  ~FakeTransport() {
    MPID_transport = &MPID_transport_default;
    current() = nullptr;
  }
  FakeTransport(const FakeTransport &) = delete;
  FakeTransport &operator=(const FakeTransport &) = delete;

  void deliver(int type, int source, Bytes bytes) {
    incoming_[type].push_back({type, source, std::move(bytes)});
  }
  // Messages delivered and not yet taken, of every type.
  size_t waiting() const {
    size_t n = 0;
    for (const auto &[type, queue] : incoming_) n += queue.size();
    return n;
  }
  size_t waiting(int type) const {
    auto found = incoming_.find(type);
    return found == incoming_.end() ? 0 : found->second.size();
  }

  std::vector<Message> sent;                  // every send, in order, those to itself included
  std::function<void(const Message &)> peer;  // sees each send to another rank
  std::function<bool()> idle;                 // the partners' turn; false: nothing more will come
  int inits = 0, ends = 0;

 private:
  static FakeTransport *&current() {
    static FakeTransport *instance = nullptr;
    return instance;
  }

  // Runs the partners until a message of one of the types waits.
  void await(int first, int second) {
    for (int turns = 0; !waiting(first) && !waiting(second); ++turns) {
      if (!idle || turns > 10000 || !idle()) throw NeverArrives(first);
    }
  }

  static void init(int *, char ***, int *rank, int *size) {
    FakeTransport &self = *current();
    ++self.inits;
    *rank = self.rank_;
    *size = self.size_;
  }
  static int end() {
    ++current()->ends;
    return 0;
  }
  static void send(int type, const void *buffer, int length, int dest) {
    FakeTransport &self = *current();
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    Message message{type, dest, Bytes(bytes, bytes + length)};
    self.sent.push_back(message);
    if (dest == self.rank_) {
      self.deliver(type, self.rank_, message.bytes);
    } else if (self.peer) {
      self.peer(message);
    }
  }
  static int recv(int type, void *buffer, int capacity, int *source) {
    FakeTransport &self = *current();
    self.await(type, type);
    Message message = std::move(self.incoming_[type].front());
    self.incoming_[type].pop_front();
    *source = message.peer;
    const int length = static_cast<int>(message.bytes.size());
    const int copied = length < capacity ? length : capacity;
    if (copied > 0)
      std::copy_n(message.bytes.begin(), copied, static_cast<unsigned char *>(buffer));
    return length <= capacity ? length : -1;
  }
  static bool probe(int type) { return current()->waiting(type) > 0; }
  static int wait_either(int first, int second) {
    FakeTransport &self = *current();
    self.await(first, second);
    return self.waiting(first) ? first : second;
  }

  static void send_pair(int first_type, const void *first, int first_length, int second_type,
                        const void *second, int second_length, int dest) {
    send(first_type, first, first_length, dest);
    send(second_type, second, second_length, dest);
  }

  // The fake's receives are whole when they are taken, so every byte is ready at once.
  static void send_as_ready(int type, const void *buffer, int length, int dest,
                            int (*ready)(void *), void *context) {
    if (ready(context) < length) throw NeverArrives(type);
    send(type, buffer, length, dest);
  }

  // The fake copies every message at its recv; a buffer given ahead changes nothing.
  static void post(int, void *, int) {}
  // A message is whole once it waits; nothing lands in a posted buffer before recv copies it.
  static int landed(int type, bool *complete) {
    *complete = current()->waiting(type) > 0;
    return 0;
  }

  // A clock that stands still, and a job whose processes the fake does not know.
  static double wtime() { return 0.0; }
  static double wtick() { return 1e-9; }
  static int process_info(int, char **, char **) { return -1; }

  static constexpr MPID_TransportPort kPort = {
      init,   end,   send,        send_pair,    send_as_ready, recv,  post,
      landed, probe, wait_either, nt_tcp_error, wtime,         wtick, process_info};
  int rank_, size_;
  std::map<int, std::deque<Message>> incoming_;
};
