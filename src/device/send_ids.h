// Rendezvous send ids: what a "request send" names in place of the send handle's address,
// which must never travel. An id is an index into the table of pending sends with a
// generation, so that an id coming back is checked before use, and an old id of a slot used
// again does not reach the newer send.
#pragma once

#include <cstdint>

struct MPID_SendHandle;

// A new id for a pending send; 0 (never an id) when the table is full or memory runs out.
uint32_t MPID_SendId_new(MPID_SendHandle *shandle);
// The pending send of an id; null for an id that names none (forged, or already finished).
MPID_SendHandle *MPID_SendId_find(uint32_t id);
// The send has finished: the id stops being valid.
void MPID_SendId_release(uint32_t id);
// Empties the table (the device's start-up and end).
void MPID_SendId_reset();
