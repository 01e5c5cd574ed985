// Where the device takes its memory from: the heap for saved messages and packed buffers,
// block pools for unexpected handles and queue entries. Each is one replaceable routine, so
// that a failing allocation can be brought about and its path followed.
#pragma once

#include <cstddef>

struct MPID_SBHeader;

extern void *(*MPID_Heap_alloc)(std::size_t size);      // std::malloc; freed with free
extern void *(*MPID_Block_alloc)(MPID_SBHeader *pool);  // MPID_SBalloc
