/*
 * Keeps two linked lists that pair messages with receives, their entries drawn from one shared
 * block pool. MPID_InitQueue has to run first, since an enqueue without the pool fails. Lookups
 * and removals work on the link that points at an entry, not on the entry, so removing the head
 * needs no separate case. The lists only refer to requests: dropping an entry leaves its request
 * untouched.
 */
#include "device/queue.h"
#include "device/memory.h"
#include "device/mpid.h"

#include <cstdio>

#include "device/block_pool.h"
#include "device/world.h"
#include "mpi.h"

// Each lastp starts at its own list's head, so both lists are valid empty queues even before
// MPID_InitQueue runs.
MPID_RecvQueues MPID_recvs = {{nullptr, &MPID_recvs.unexpected.first},
                              {nullptr, &MPID_recvs.posted.first}};

namespace {

constexpr int kEntryChunk = 100;
MPID_SBHeader *entry_pool = nullptr;

void empty(MPID_Queue *queue) {
  while (MPID_QueueEntry *entry = queue->first) {
    queue->first = entry->next;
    if (entry_pool != nullptr) MPID_SBfree(entry_pool, entry);
  }
  // Without this, lastp would still point into an entry already given back, and the next append
  // would write there.
  queue->lastp = &queue->first;
}

// Unlinks the entry that *link points to and returns it to the pool.
void unlink(MPID_Queue *queue, MPID_QueueEntry **link) {
  MPID_QueueEntry *entry = *link;
  *link = entry->next;
  // Removing the tail moves the append link back: with A then B queued, unlinking B sets lastp to
  // &A.next; unlinking a lone entry sets it to &first.
  if (queue->lastp == &entry->next) queue->lastp = link;
  MPID_SBfree(entry_pool, entry);
}

// The link pointing at the first entry that `matches`, or null.
template <typename Match>
MPID_QueueEntry **find(MPID_Queue *queue, Match matches) {
  for (MPID_QueueEntry **link = &queue->first; *link != nullptr; link = &(*link)->next) {
    if (matches(**link)) return link;
  }
  return nullptr;
}

template <typename Match>
int search(MPID_Queue *queue, int remove, MPID_RecvHandle **request, Match matches) {
  MPID_QueueEntry **link = find(queue, matches);
  *request = link != nullptr ? (*link)->request : nullptr;
  // The request was read above because unlink gives the entry back to the pool. A miss shows only
  // as a null *request, not in the result.
  if (link != nullptr && remove) unlink(queue, link);
  return 0;
}

}  // namespace

void MPID_InitQueue() {
  // Calling this again drops the old entries and pool before a new pool replaces them.
  MPID_FreeQueue();
  entry_pool = MPID_SBinit(sizeof(MPID_QueueEntry), kEntryChunk, kEntryChunk);
}

void MPID_FreeQueue() {
  // Both lists are emptied while the pool still exists, since their entries return to it.
  empty(&MPID_recvs.unexpected);
  empty(&MPID_recvs.posted);
  MPID_SBdestroy(entry_pool);
  entry_pool = nullptr;
}

int MPID_Enqueue(MPID_Queue *queue, int src, int tag, int context_id, MPID_RecvHandle *request) {
  auto *entry = entry_pool != nullptr ? static_cast<MPID_QueueEntry *>(MPID_Block_alloc(entry_pool))
                                      : nullptr;
  // Nothing has been linked yet, so a failed enqueue leaves the queue as it was.
  if (entry == nullptr) return MPID_ERR_EXHAUSTED;
  entry->context_id = context_id;
  // A wildcard becomes value 0 with mask 0, so the posted search needs no special case for it.
  entry->tag = tag == MPI_ANY_TAG ? 0 : tag;
  entry->tag_mask = tag == MPI_ANY_TAG ? 0 : -1;
  entry->src = src == MPI_ANY_SOURCE ? 0 : src;
  entry->src_mask = src == MPI_ANY_SOURCE ? 0 : -1;
  entry->next = nullptr;
  entry->request = request;
  *queue->lastp = entry;
  queue->lastp = &entry->next;
  return 0;
}

int MPID_Dequeue(MPID_Queue *queue, MPID_RecvHandle *request) {
  MPID_QueueEntry **link =
      find(queue, [request](const MPID_QueueEntry &entry) { return entry.request == request; });
  if (link == nullptr) return MPI_ERR_INTERN;
  unlink(queue, link);
  return 0;
}

int MPID_Search_posted_queue(int src, int tag, int context_id, int remove,
                             MPID_RecvHandle **request) {
  return search(&MPID_recvs.posted, remove, request, [=](const MPID_QueueEntry &entry) {
    // XOR leaves the differing bits and the mask decides whether they count: tags 5 and 7 differ
    // by 2, which mask -1 keeps (no match) and mask 0 clears (match).
    return entry.context_id == context_id && ((tag ^ entry.tag) & entry.tag_mask) == 0 &&
           ((src ^ entry.src) & entry.src_mask) == 0;
  });
}

int MPID_Search_unexpected_queue(int src, int tag, int context_id, int remove,
                                 MPID_RecvHandle **request) {
  return search(&MPID_recvs.unexpected, remove, request, [=](const MPID_QueueEntry &entry) {
    // Here the wildcard is on the asking side, so the entry's masks play no part.
    return entry.context_id == context_id && (tag == MPI_ANY_TAG || entry.tag == tag) &&
           (src == MPI_ANY_SOURCE || entry.src == src);
  });
}

int MPID_Search_unexpected_queue_and_post(int src, int tag, int context_id,
                                          MPID_RecvHandle *request, MPID_RecvHandle **found) {
  MPID_Search_unexpected_queue(src, tag, context_id, 1, found);
  // The request is posted only after a miss; if that enqueue fails, it is in neither queue.
  if (*found != nullptr) return 0;
  return MPID_Enqueue(&MPID_recvs.posted, src, tag, context_id, request);
}

void MPID_Dump_queue(MPID_RecvQueues *queues) {
  const int rank = MPID_MyWorldRank;
  if (queues->unexpected.first != nullptr) {
    std::printf("[%d] Unexpected queue:\n", rank);
    for (MPID_QueueEntry *e = queues->unexpected.first; e != nullptr; e = e->next)
      std::printf("[%d] context_id = %d, tag = %d, src = %d\n", rank, e->context_id, e->tag,
                  e->src);
  }
  if (queues->posted.first != nullptr) {
    std::printf("[%d] Posted receive queue:\n", rank);
    for (MPID_QueueEntry *e = queues->posted.first; e != nullptr; e = e->next) {
      std::printf("[%d] context_id = %d, tag = ", rank, e->context_id);
      // The mask decides, because a stored 0 may also be a real tag.
      if (e->tag_mask == 0) {
        std::printf("MPI_ANY_TAG");
      } else {
        std::printf("%d", e->tag);
      }
      std::printf(", src = ");
      if (e->src_mask == 0) {
        std::printf("MPI_ANY_SOURCE\n");
      } else {
        std::printf("%d\n", e->src);
      }
    }
  }
}

void MPID_Dump_queues() { MPID_Dump_queue(&MPID_recvs); }
