// The message queue: where the threads that bring messages in meet the user's thread that
// takes them out. Messages are keyed by a signed 32-bit type; for each type, messages that
// arrive before anyone asks wait in buffers of their own, and a request made before its
// message arrives is posted with the caller's buffer, which the writer then fills directly.
//
// All bookkeeping happens under one lock; every wait happens outside it, on the event of the
// entry's slot. Slots (and their events) are pooled and only reset when given back.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/critical_section.h"
#include "platform/win_types.h"

// One pooled completion signal. A reader polls `complete` while it spins, so that the
// writer's signal reaches it without a lock or a kernel wake-up; the event serves a reader
// that has gone to sleep.
struct MsgEventSlot {
  HANDLE event;                // manual-reset; set by the writer once the bytes are complete
  std::atomic<bool> complete;  // set just after the event
  unsigned char in_use;        // 1 while it belongs to an entry
  // The bytes the writer has put into the buffer it was handed so far, raised as they come,
  // so that a reader can take the front of a long message before its end has arrived.
  std::atomic<int> landed;

  // The writer's signal that all bytes are in: the event, then the flag, after which the
  // writer leaves the slot alone.
  void Signal();
};

// One arrived message or one posted request.
struct MsgQueueEntry {
  // Arrived: the message's length. Posted: the capacity until a message is matched, then
  // the message's length, or -1 when the message is longer than the capacity.
  int length;
  int source;    // the sender's rank; -1 in a posted request until matched
  void *buffer;  // arrived: the queue's own copy; posted: the poster's buffer
  MsgEventSlot *slot;
  MsgQueueEntry *next;
  int capacity;  // posted: the poster's capacity
  // Posted and too long: the whole message, received here so that the writer never writes
  // past the poster's buffer; the poster copies its first `capacity` bytes over.
  void *overflow;
  // Posted ahead by Post: once matched it also stands in the arrived list, its buffer the
  // poster's own, until FillBuffer takes it.
  bool ahead;
};

struct MsgQueueList {
  MsgQueueEntry *head;
  MsgQueueEntry *tail;
};

// One type's node in the tree of types (smaller types to the left, signed comparison).
struct MsgQueueNode {
  int type;
  MsgQueueList arrived;  // messages nobody has taken yet, oldest first
  MsgQueueList posted;   // requests no message has matched yet, oldest first
  MsgQueueNode *left;
  MsgQueueNode *right;
};

class MsgQueue {
 public:
  static constexpr int kSlotsPerBlock = 1000;
  // Where the queue's memory comes from; a null result ends the process.
  using Allocator = void *(*)(size_t);

  explicit MsgQueue(Allocator allocate = nullptr);
  virtual ~MsgQueue();
  MsgQueue(const MsgQueue &) = delete;
  MsgQueue &operator=(const MsgQueue &) = delete;

  // A writer's message of `length` bytes from `source` begins to arrive: returns the buffer
  // to fill and, in *slot, the slot whose event to set once all bytes are in. Never blocks
  // except on the lock. Null only for a negative length, which is refused. Running out of
  // memory ends the process.
  void *Insert(int type, int length, int source, MsgEventSlot **slot);

  // Takes the next message of `type` into `buffer` (capacity in *length), waiting until it
  // is complete. True with its length and sender; false with *length -1 when it was longer
  // than the capacity (the buffer then holds its first capacity bytes, the rest is dropped)
  // or when the capacity is negative.
  bool FillBuffer(int type, void *buffer, int *length, int *source);

  // Gives the queue, ahead of FillBuffer, the buffer the next message of `type` goes to, so
  // that its bytes land there as they arrive and are never copied. The FillBuffer of that
  // type that follows must name the same buffer and capacity; until then the buffer stays
  // the queue's. Done only while nothing of the type waits or is posted (false otherwise,
  // and nothing is posted). Never blocks except on the lock.
  bool Post(int type, void *buffer, int capacity);

  // How far the next message of `type` has come: *complete whether all its bytes are in
  // (false while none has arrived). Returns how many have landed in the buffer posted for it
  // by Post, from its start: its whole length once complete, 0 while no message has matched
  // the buffer or when the message is longer than it (it lands elsewhere then). Never blocks
  // except on the lock.
  int Landed(int type, bool *complete);

  // True, with the sender in *source, when a message of `type` has arrived and waits (its
  // bytes may still be arriving). Takes a reading pass first when help is at hand. Creates
  // nothing; never blocks except on the lock.
  bool Probe(int type, int *source);

  // Waits until a message of `first` or of `second` has arrived (as Probe sees it) and returns
  // that type, `first` when both wait. Takes nothing. One thread waits at a time: the reader.
  int WaitEither(int first, int second);

  // How long a reader's wait polls before it sleeps, in microseconds: waking a sleeping
  // thread costs more than a message's round trip, and on a busy host a round trip can take
  // milliseconds, while one sleep that ends a spin makes the partner's spin run out in turn.
  // TARVO_QUEUE_SPIN_US (default 1000000, a second; 0: never spin).
  int spin_us;

  // A reader that spins may read the connections itself: one pass of the communication
  // thread's reading, which does nothing when another pass runs (null: no such help). Then
  // the message's bytes reach the waiting thread without crossing threads, and a waiting
  // process keeps one thread busy, not two.
  std::atomic<bool (*)()> assist;
  // One such pass by a caller that polls rather than waits (a probe, a send waiting for room):
  // the communication thread may be leaving the reading to this thread just now.
  void ReadMeanwhile() {
    if (bool (*help)() = assist.load()) help();
  }
  // Readers spinning with that help now. The communication thread leaves the reading to
  // them meanwhile; the last one to give up and sleep sets `assist_ended` (auto-reset).
  std::atomic<int> assisting;
  HANDLE assist_ended;

  // A free slot, growing the pool by a block when none is left; the caller holds the lock.
  MsgEventSlot *AllocSlot();
  // Gives a slot back (takes the lock itself).
  void FreeSlot(MsgEventSlot *slot);

  // The record's state, as plain as the record is.
  CRITICAL_SECTION lock;
  MsgQueueNode *root;  // type 0, the device's packets, made with the queue
  int total_slots;
  int free_slots;
  int hint;  // where the next slot search starts
  int block_count;
  MsgEventSlot **blocks;  // block_count blocks of kSlotsPerBlock slots

 private:
  MsgQueueNode *NodeOf(int type);  // made on first use
  MsgEventSlot *AddSlotBlock();
  MsgQueueEntry *NewEntry();
  // A request for the caller's buffer, at the end of the type's posted list; under the lock.
  MsgQueueEntry *PostEntry(MsgQueueNode *node, void *buffer, int capacity);
  void *Allocate(size_t size);
  MsgQueueNode *Find(int type);  // null when the type was never seen; the caller holds the lock
  // Wakes WaitEither when it watches `type`; the caller holds the lock.
  void NoteArrival(int type);
  // Polls the flag for spin_us, then sleeps on the event that is set with it.
  void Await(const std::atomic<bool> &flag, HANDLE event);

  Allocator allocate_;
  // Set by Insert when a message of a watched type arrives while WaitEither waits; the flag
  // is what a spinning WaitEither polls.
  HANDLE arrival_;
  std::atomic<bool> arrived_;
  bool watching_;
  int watched_[2];
};

// The process's queue, made at load and never destroyed: the process ends through _exit
// while other threads may still wait on it.
extern MsgQueue &g_MsgQueue;
