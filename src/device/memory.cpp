/*
 * Points both allocation routines at their defaults before any dynamic initialisation runs.
 */
#include "device/memory.h"

#include <cstdlib>

#include "device/block_pool.h"

void *(*MPID_Heap_alloc)(std::size_t size) = std::malloc;
void *(*MPID_Block_alloc)(MPID_SBHeader *pool) = MPID_SBalloc;
