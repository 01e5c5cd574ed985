// The two receive queues: posted receives that no message has matched yet, and unexpected
// messages that arrived before a matching receive. Both are searched from the head, so the
// oldest posted receive gets an arriving message and a new receive the oldest unexpected
// message it matches.
#pragma once

struct MPID_RecvHandle;
struct MPID_SBHeader;

struct MPID_QueueEntry {
  int context_id;  // matched exactly
  int tag;         // meaningful when tag_mask is -1
  int tag_mask;    // -1: the tag must be equal; 0: any tag
  int src;         // source rank in the communicator; meaningful when src_mask is -1
  int src_mask;    // -1: the source must be equal; 0: any source
  MPID_QueueEntry *next;
  MPID_RecvHandle *request;
};

// A FIFO list: its first entry and the link to append at (the head itself when empty).
struct MPID_Queue {
  MPID_QueueEntry *first;
  MPID_QueueEntry **lastp;
};

struct MPID_RecvQueues {
  MPID_Queue unexpected;
  MPID_Queue posted;
};

extern MPID_RecvQueues MPID_recvs;

// Makes the entry pool (100 entries, 100 more at each growth) and empties both queues.
void MPID_InitQueue();
// Empties both queues and destroys the entry pool.
void MPID_FreeQueue();

// Appends an entry: tag -1 means any tag, src -2 any source. 0, or MPID_ERR_EXHAUSTED without an
// entry.
int MPID_Enqueue(MPID_Queue *queue, int src, int tag, int context_id, MPID_RecvHandle *request);
// Removes the first entry of the handle: 0, or MPI_ERR_INTERN when no entry holds it.
int MPID_Dequeue(MPID_Queue *queue, MPID_RecvHandle *request);

// The first posted receive that a message (src, tag, context_id) matches, or null; removed
// from the queue when `remove` is non-zero. Returns 0.
int MPID_Search_posted_queue(int src, int tag, int context_id, int remove,
                             MPID_RecvHandle **request);
// The first unexpected message that a receive (src or -2, tag or -1, context_id) matches, or
// null; removed when `remove` is non-zero. Returns 0.
int MPID_Search_unexpected_queue(int src, int tag, int context_id, int remove,
                                 MPID_RecvHandle **request);
// Takes the oldest matching unexpected message into *found (returning 0), or posts request
// with (src, tag, context_id) and returns MPID_Enqueue's result with *found null.
int MPID_Search_unexpected_queue_and_post(int src, int tag, int context_id,
                                          MPID_RecvHandle *request, MPID_RecvHandle **found);

// Both queues on standard output; nothing at all when both are empty.
void MPID_Dump_queue(MPID_RecvQueues *queues);
