// Block pools: equal-sized blocks handed out from chunks that are never returned to the heap
// before the pool dies. Free blocks carry guard words that are checked when handed out.
#pragma once

struct MPID_SBHeader {
  void *chunks;       // chunks of this pool, newest first
  void *avail;        // free list of blocks
  int nfree;          // blocks on the free list
  int ninuse;         // blocks handed out
  unsigned int size;  // bytes of one block (at least the free-block layout, 16-byte multiple)
  int incr;           // blocks in each further chunk
};

// A new pool of blocks of `size` bytes; `initial` > 0 allocates the first chunk at once.
// Null when memory runs out.
MPID_SBHeader *MPID_SBinit(unsigned size, int initial, int incr);

// One block, growing the pool by `incr` blocks when none is free; null without memory.
// A damaged free block ends the process with exit status 15.
void *MPID_SBalloc(MPID_SBHeader *pool);

// Gives a block back to its pool.
void MPID_SBfree(MPID_SBHeader *pool, void *block);

// Frees every chunk and the header; blocks still in use die with it.
void MPID_SBdestroy(MPID_SBHeader *pool);
