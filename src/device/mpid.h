// The device as the MPI layer sees it: the one header of the device that files outside
// src/device include (the include check of tests/layers enforces it). The records the two
// layers share, the hooks the MPI layer registers, the start-up and end, the point-to-point
// entries, the abort, the clock and the process table. The device's packets, flow control,
// protocols, queues and channel stay private to it.
#pragma once

#include "device/abort.h"            // MPID_Abort
#include "device/block_pool.h"       // the block pools the layer allocates its objects from
#include "device/datatype_record.h"  // struct MPIR_Datatype
#include "device/device.h"           // MPID_Init, MPID_End, progress, clock, process table
#include "device/hooks.h"            // MPID_Hooks, registered by the layer at start-up
#include "device/pack_walk.h"        // the pack, unpack and copy walks over a datatype
#include "device/request.h"          // request records and their pools
#include "device/transfer.h"         // sends, receives, probes, completion, cancel, free
#include "device/world.h"            // MPID_MyWorldRank, MPID_WorldSize

// The code of a failed allocation (MPI_ERR_INTERN, kind 3: the catalogue's MPIR_ERR_EXHAUSTED).
constexpr int MPID_ERR_EXHAUSTED = 16 | 3 << 6;

// "-mpidb queue": both receive queues on standard output; nothing when both are empty.
void MPID_Dump_queues();
