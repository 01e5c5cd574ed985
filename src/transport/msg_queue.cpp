/*
 * Pairs incoming messages with readers by message type, in order of arrival within a type. A
 * binary tree holds one node per type, with a list of arrived messages and a list of posted
 * buffers. A writer calls Insert for the memory to fill, fills it without the lock, and then
 * signals the entry's slot; FillBuffer takes or posts an entry, waits on that slot, and releases
 * entry and slot. The lock guards the tree, the lists and the slot table, while the payload is
 * handed over by the slot's atomics alone. Post, Probe, Landed and WaitEither let a reader offer a
 * buffer early or look before it commits to waiting.
 */
#include "transport/msg_queue.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/event.h"
#include "platform/handle.h"
#include "platform/wait.h"
#include "transport/report.h"
#include "transport/spin.h"

namespace {

// What Insert hands out for a zero-length message to a poster without a buffer: null means
// "refused".
unsigned char zero_length_target;

// The link is cleared first because Insert moves entries here from the posted list.
void Append(MsgQueueList &list, MsgQueueEntry *entry) {
  entry->next = nullptr;
  if (list.tail) {
    list.tail->next = entry;
  } else {
    list.head = entry;
  }
  list.tail = entry;
}

// The list must not be empty. The tail is cleared along with the last entry, or the next Append
// would link to an entry that is gone.
MsgQueueEntry *TakeHead(MsgQueueList &list) {
  MsgQueueEntry *entry = list.head;
  list.head = entry->next;
  if (list.head == nullptr) list.tail = nullptr;
  return entry;
}

// The entry must be in the list, as the search has no other end. With no predecessor it was the
// head, so the head itself is relinked.
void Unlink(MsgQueueList &list, MsgQueueEntry *entry) {
  MsgQueueEntry *before = nullptr;
  for (MsgQueueEntry *at = list.head; at != entry; at = at->next) before = at;
  (before ? before->next : list.head) = entry->next;
  if (list.tail == entry) list.tail = before;
}

// Arrived entries own the buffer Insert allocated, except those posted ahead, whose buffer is the
// poster's. An overflow buffer comes from the queue in either case.
void FreeList(MsgQueueList &list, bool owns_buffers) {
  while (list.head) {
    MsgQueueEntry *entry = TakeHead(list);
    if (owns_buffers && !entry->ahead) std::free(entry->buffer);
    std::free(entry->overflow);
    std::free(entry);
  }
}

// A zero-length message may come with a null buffer, which memcpy does not allow even for a size
// of 0.
void CopyPrefix(void *to, const void *from, int count) {
  if (count > 0) std::memcpy(to, from, static_cast<size_t>(count));
}

// One second, in microseconds.
constexpr int kDefaultSpinUs = 1000000;

}  // namespace

// A reference to a heap object gets no destructor call at process exit, so a thread still running
// then does not lose the lock or the slots under it.
MsgQueue &g_MsgQueue = *new MsgQueue;

// The flag comes last: a reader that has seen it may give the slot back at once, so the
// writer must be done with the event by then.
void MsgEventSlot::Signal() {
  SetEvent(event);
  // The release pairs with the acquire loads in Await and Landed: whoever sees the flag also sees
  // the payload bytes written before it.
  complete.store(true, std::memory_order_release);
}

MsgQueue::MsgQueue(Allocator allocate)
    : spin_us(tarvo::transport::SpinMicroseconds("TARVO_QUEUE_SPIN_US", kDefaultSpinUs)),
      assist(nullptr),
      assisting(0),
      assist_ended(nullptr),
      root(nullptr),
      total_slots(0),
      free_slots(0),
      hint(0),
      block_count(0),
      blocks(nullptr),
      allocate_(allocate ? allocate : [](size_t size) { return std::malloc(size); }),
      arrival_(nullptr),
      arrived_(false),
      watching_(false),
      watched_{0, 0} {
  InitializeCriticalSection(&lock);
  // Arrival_ is a manual-reset event and stays set until WaitEither resets it; assist_ended resets
  // itself on releasing one waiter.
  arrival_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  assist_ended = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (arrival_ == nullptr || assist_ended == nullptr) {
    nt_tcp_error("CommunicationThread: memory allocation failed.", 1);
  }
  root = static_cast<MsgQueueNode *>(Allocate(sizeof(MsgQueueNode)));
  *root = MsgQueueNode{0, {}, {}, nullptr, nullptr};
  AddSlotBlock();
}

// No other thread may be using the queue by now: the events and the lock go without any check for
// waiters.
MsgQueue::~MsgQueue() {
  for (int i = 0; i < total_slots; ++i) {
    CloseHandle(blocks[i / kSlotsPerBlock][i % kSlotsPerBlock].event);
  }
  total_slots = free_slots = 0;
  CloseHandle(arrival_);
  CloseHandle(assist_ended);
  for (int b = 0; b < block_count; ++b) std::free(blocks[b]);
  std::free(blocks);
  DeleteCriticalSection(&lock);
  // Without recursion: the tree of rising types is a long chain.
  std::vector<MsgQueueNode *> pending{root};
  while (!pending.empty()) {
    MsgQueueNode *node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    pending.push_back(node->left);
    pending.push_back(node->right);
    FreeList(node->arrived, true);
    FreeList(node->posted, false);
    std::free(node);
  }
  root = nullptr;
}

// The size is raised to 1 because malloc(0) may return null, which would be taken for exhausted
// memory. A zero-length message thus gets a one-byte buffer.
void *MsgQueue::Allocate(size_t size) {
  void *memory = allocate_(std::max<size_t>(size, 1));
  if (memory == nullptr) nt_tcp_error("CommunicationThread: memory allocation failed.", 1);
  return memory;
}

// Called with the lock held. Walking by the address of the link lets a new node be hung in where
// the search ended. Nodes stay until the destructor, so FillBuffer may use its node again after it
// has released the lock and waited.
MsgQueueNode *MsgQueue::NodeOf(int type) {
  MsgQueueNode **link = &root;
  while (*link && (*link)->type != type) {
    link = type < (*link)->type ? &(*link)->left : &(*link)->right;
  }
  if (*link == nullptr) {
    *link = static_cast<MsgQueueNode *>(Allocate(sizeof(MsgQueueNode)));
    **link = MsgQueueNode{type, {}, {}, nullptr, nullptr};
  }
  return *link;
}

MsgQueueEntry *MsgQueue::NewEntry() {
  auto *entry = static_cast<MsgQueueEntry *>(Allocate(sizeof(MsgQueueEntry)));
  *entry = MsgQueueEntry{0, -1, nullptr, nullptr, nullptr, 0, nullptr, false};
  return entry;
}

// Called with the lock held. The capacity is kept apart from the length because Insert overwrites
// the length with the message's own, or with -1. The slot is assigned now, so the reader has
// something to wait on before a message exists.
MsgQueueEntry *MsgQueue::PostEntry(MsgQueueNode *node, void *buffer, int capacity) {
  MsgQueueEntry *entry = NewEntry();
  entry->length = capacity;
  entry->capacity = capacity;
  entry->buffer = buffer;
  entry->slot = AllocSlot();
  Append(node->posted, entry);
  return entry;
}

MsgEventSlot *MsgQueue::AddSlotBlock() {
  auto *block = static_cast<MsgEventSlot *>(Allocate(sizeof(MsgEventSlot) * kSlotsPerBlock));
  for (int i = 0; i < kSlotsPerBlock; ++i) {
    // Manual reset, so a signal given before the reader starts to wait is not lost.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) nt_tcp_error("CommunicationThread: memory allocation failed.", 1);
    new (&block[i]) MsgEventSlot{event, {false}, 0, {0}};
  }
  // Only the table of block pointers is copied. The slots never move, so readers and writers can
  // hold pointers to them without the lock while the table grows.
  auto *grown = static_cast<MsgEventSlot **>(Allocate(sizeof(MsgEventSlot *) * (block_count + 1)));
  std::copy(blocks, blocks + block_count, grown);
  grown[block_count] = block;
  std::free(blocks);
  blocks = grown;
  ++block_count;
  total_slots += kSlotsPerBlock;
  free_slots += kSlotsPerBlock;
  return block;
}

MsgEventSlot *MsgQueue::AllocSlot() {
  // At least one slot is free after this, which is what ends the search below.
  if (free_slots == 0) AddSlotBlock();
  // Next fit: the hint stays on the slot handed out, so the next search starts there.
  while (blocks[hint / kSlotsPerBlock][hint % kSlotsPerBlock].in_use) {
    hint = (hint + 1) % total_slots;
  }
  MsgEventSlot *slot = &blocks[hint / kSlotsPerBlock][hint % kSlotsPerBlock];
  slot->in_use = 1;
  --free_slots;
  return slot;
}

// The slot is put back to its initial state here, not when it is handed out, so AllocSlot has only
// to mark it used. The caller must have seen complete set, or the writer's Signal would fall on
// the slot's next user.
void MsgQueue::FreeSlot(MsgEventSlot *slot) {
  EnterCriticalSection(&lock);
  slot->in_use = 0;
  slot->complete.store(false, std::memory_order_relaxed);
  slot->landed.store(0, std::memory_order_relaxed);
  ResetEvent(slot->event);
  ++free_slots;
  LeaveCriticalSection(&lock);
}

// Returns where the writer must put length bytes, and through slot what it must signal once they
// are all there. The lock is held only for the matching, so a slow payload does not hold up other
// types. Null is returned only for a negative length.
void *MsgQueue::Insert(int type, int length, int source, MsgEventSlot **slot) {
  if (length < 0) return nullptr;
  EnterCriticalSection(&lock);
  MsgQueueNode *node = NodeOf(type);
  MsgQueueEntry *entry;
  void *target;
  if (node->posted.head) {
    // Straight into the poster's buffer, unless the message does not fit it.
    entry = TakeHead(node->posted);
    entry->source = source;
    // A message too long for its poster is still received whole, so the writer can go on to the
    // next one. With a capacity of 100 and a message of 150, the length becomes -1 and all 150
    // bytes go to the overflow.
    if (length > entry->capacity) {
      entry->length = -1;
      entry->overflow = Allocate(static_cast<size_t>(length));
      target = entry->overflow;
    } else {
      entry->length = length;
      target = entry->buffer;
    }
    // A buffer posted ahead has no reader waiting on it yet, so it joins the arrived list, where
    // Probe, Landed and WaitEither can find it. An entry posted by FillBuffer is in no list from
    // here on; its waiting reader holds it.
    if (entry->ahead) {
      Append(node->arrived, entry);
      NoteArrival(type);
    }
  } else {
    entry = NewEntry();
    entry->length = length;
    entry->source = source;
    entry->buffer = Allocate(static_cast<size_t>(length));
    entry->slot = AllocSlot();
    Append(node->arrived, entry);
    target = entry->buffer;
    NoteArrival(type);
  }
  *slot = entry->slot;
  LeaveCriticalSection(&lock);
  return target ? target : &zero_length_target;
}

// Called by Insert under the lock. It reports that a message has been matched or queued, not that
// its payload is complete.
void MsgQueue::NoteArrival(int type) {
  if (watching_ && (type == watched_[0] || type == watched_[1])) {
    arrived_.store(true, std::memory_order_release);
    SetEvent(arrival_);
  }
}

// Offers a buffer before the reader is ready to wait. It is refused while the type has an arrived
// message or a posted buffer, since an earlier message would belong to that. Once accepted, the
// buffer must stay valid until FillBuffer has finished with this type, because a writer may fill
// it at any moment.
bool MsgQueue::Post(int type, void *buffer, int capacity) {
  if (capacity < 0) return false;
  EnterCriticalSection(&lock);
  MsgQueueNode *node = NodeOf(type);
  const bool free = node->arrived.head == nullptr && node->posted.head == nullptr;
  if (free) {
    PostEntry(node, buffer, capacity)->ahead = true;
  }
  LeaveCriticalSection(&lock);
  return free;
}

// On entry *length is the capacity; on return it is the message's length, or -1 when the message
// did not fit. A message of 150 bytes for a capacity of 100 leaves its first 100 in the buffer, -1
// in *length, and false as the result.
bool MsgQueue::FillBuffer(int type, void *buffer, int *length, int *source) {
  const int capacity = *length;
  if (capacity < 0) {
    *length = -1;
    return false;
  }
  EnterCriticalSection(&lock);
  MsgQueueNode *node = NodeOf(type);
  MsgQueueEntry *entry;
  bool into_buffer = true;    // the writer writes into the caller's buffer (or the overflow)
  bool still_posted = false;  // posted ahead and not matched yet
  if (node->arrived.head) {
    entry = TakeHead(node->arrived);
    into_buffer = entry->ahead;
  } else if (node->posted.head && node->posted.head->ahead) {
    // The entry is left in the posted list, because Insert must still find it there.
    entry = node->posted.head;
    still_posted = true;
  } else {
    entry = PostEntry(node, buffer, capacity);
  }
  LeaveCriticalSection(&lock);

  // An arrived entry may still be filling when it is taken; the wait covers that too.
  Await(entry->slot->complete, entry->slot->event);
  if (still_posted) {
    // Matched meanwhile, and so placed in the arrived list: it leaves it now.
    EnterCriticalSection(&lock);
    Unlink(node->arrived, entry);
    LeaveCriticalSection(&lock);
  }
  *source = entry->source;
  bool fits;
  if (into_buffer) {
    fits = entry->length != -1;
    if (!fits) {
      CopyPrefix(buffer, entry->overflow, capacity);
    } else if (entry->buffer != buffer) {
      CopyPrefix(buffer, entry->buffer, std::min(entry->length, capacity));
    }
  } else {
    fits = entry->length <= capacity;
    CopyPrefix(buffer, entry->buffer, std::min(entry->length, capacity));
    // This buffer was allocated by Insert for a message nobody had posted for, and ownership came
    // with the entry.
    std::free(entry->buffer);
  }
  *length = fits ? entry->length : -1;
  FreeSlot(entry->slot);
  std::free(entry->overflow);
  std::free(entry);
  return fits;
}

// Tells how much of the type's first message is already readable in a buffer posted ahead. With
// 400 of 1000 bytes in place it gives 400, and 1000 once complete. It gives 0 for a message the
// queue buffered itself or one that overflowed, though complete is still reported for these.
int MsgQueue::Landed(int type, bool *complete) {
  EnterCriticalSection(&lock);
  const MsgQueueNode *node = Find(type);
  const MsgQueueEntry *entry = node ? node->arrived.head : nullptr;
  *complete = entry != nullptr && entry->slot->complete.load(std::memory_order_acquire);
  int bytes = 0;
  // A buffer posted ahead stands in the arrived list once a message has matched it.
  if (entry != nullptr && entry->ahead && entry->length >= 0) {
    bytes = *complete ? entry->length : entry->slot->landed.load(std::memory_order_acquire);
  }
  LeaveCriticalSection(&lock);
  return bytes;
}

// The message stays queued, and its payload may still be coming in; FillBuffer waits for the rest.
// *source is left alone when nothing is found.
bool MsgQueue::Probe(int type, int *source) {
  ReadMeanwhile();
  EnterCriticalSection(&lock);
  MsgQueueNode *node = Find(type);
  bool found = node && node->arrived.head;
  if (found) *source = node->arrived.head->source;
  LeaveCriticalSection(&lock);
  return found;
}

// Unlike NodeOf it adds no node, so asking for types that never arrive does not grow the tree. The
// caller holds the lock.
MsgQueueNode *MsgQueue::Find(int type) {
  MsgQueueNode *node = root;
  while (node && node->type != type) node = type < node->type ? node->left : node->right;
  return node;
}

// Returns the type that has an arrived message, the first when both have, and leaves the message
// queued. There is one watched pair and one event for the whole queue, so only one thread may wait
// here at a time.
int MsgQueue::WaitEither(int first, int second) {
  for (;;) {
    EnterCriticalSection(&lock);
    // Switched off before looking, so that after a return Insert no longer sets the event for
    // nobody.
    watching_ = false;
    for (int type : {first, second}) {
      if (MsgQueueNode *node = Find(type); node && node->arrived.head) {
        LeaveCriticalSection(&lock);
        return type;
      }
    }
    // Reset under the lock: an Insert after it sets the event again, so no arrival is missed.
    watched_[0] = first;
    watched_[1] = second;
    watching_ = true;
    arrived_.store(false, std::memory_order_relaxed);
    ResetEvent(arrival_);
    LeaveCriticalSection(&lock);
    Await(arrived_, arrival_);
  }
}

// Polls the flag for up to spin_us, which spares short waits a trip through the kernel, and then
// sleeps on the event.
void MsgQueue::Await(const std::atomic<bool> &flag, HANDLE event) {
  auto set = [&flag] { return flag.load(std::memory_order_acquire); };
  if (set()) return;
  using tarvo::transport::SpinUntil;
  const std::chrono::microseconds bound(spin_us);
  bool done;
  // The helper is loaded once, so the same one is used for the whole spin even if assist changes.
  // With a bound of 0 there is no polling to fill, and it is not called.
  if (bool (*help)() = bound.count() > 0 ? assist.load() : nullptr) {
    assisting.fetch_add(1);
    // The flag is tested again right after the helper, whose work may be the very thing that set
    // it.
    done = SpinUntil([&] { return set() || (help(), set()); }, bound);
    // fetch_sub returns the count before the decrement, so 1 means this was the last assisting
    // thread. The event is set only if that thread is about to sleep, not if its wait was met.
    if (assisting.fetch_sub(1) == 1 && !done) SetEvent(assist_ended);
  } else {
    done = SpinUntil(set, bound, std::chrono::steady_clock::now(),
                     tarvo::transport::kMemoryPollsPerRound);
  }
  if (!done) {
    WaitForSingleObject(event, INFINITE);
    // The writer sets the flag just after the event; until then the slot is still its own.
    while (!set()) tarvo::transport::CpuRelax();
  }
}
