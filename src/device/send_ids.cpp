/*
 * Hands out 32-bit ids for pending sends, so that a packet can name a handle without carrying its
 * address. The low 20 bits hold the slot index plus one, the upper 12 the slot's generation, which
 * changes at each release so that a finished id stops matching. Free slots are chained by index
 * through the table, which may move as it grows.
 */
#include "device/send_ids.h"

#include <cstdlib>

namespace {

constexpr int kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = 0xfff;     // 12 bits
constexpr uint32_t kMaxSlots = kIndexMask - 1;  // index + 1 is never 0
constexpr uint32_t kNone = UINT32_MAX;

struct Slot {
  MPID_SendHandle *handle;  // null while free
  uint32_t generation;      // 1 to 4095
  uint32_t next_free;
};

Slot *slots = nullptr;
uint32_t slot_count = 0;
uint32_t free_head = kNone;

bool grow() {
  if (slot_count == kMaxSlots) return false;
  // Sizes double from 64; at 524288 another doubling would pass the limit of 1048574, so the limit
  // is used.
  const uint32_t grown =
      slot_count == 0 ? 64 : (slot_count > kMaxSlots / 2 ? kMaxSlots : slot_count * 2);
  auto *table = static_cast<Slot *>(std::realloc(slots, grown * sizeof(Slot)));
  if (table == nullptr) return false;
  slots = table;
  // Running downwards leaves the lowest new index at the head of the free list.
  for (uint32_t i = grown; i-- > slot_count;) {
    slots[i] = {nullptr, 1, free_head};
    free_head = i;
  }
  slot_count = grown;
  return true;
}

uint32_t index_of(uint32_t id) { return (id & kIndexMask) - 1; }
uint32_t generation_of(uint32_t id) { return id >> kIndexBits; }

}  // namespace

uint32_t MPID_SendId_new(MPID_SendHandle *shandle) {
  if (free_head == kNone && !grow()) return 0;
  const uint32_t index = free_head;
  Slot &slot = slots[index];
  free_head = slot.next_free;
  slot.handle = shandle;
  // The first id is generation 1, index 0: 0x100001.
  return slot.generation << kIndexBits | (index + 1);
}

MPID_SendHandle *MPID_SendId_find(uint32_t id) {
  const uint32_t index = index_of(id);
  // Low bits of zero would wrap the index to UINT32_MAX.
  if ((id & kIndexMask) == 0 || index >= slot_count) return nullptr;
  const Slot &slot = slots[index];
  return slot.generation == generation_of(id) ? slot.handle : nullptr;
}

void MPID_SendId_release(uint32_t id) {
  // A repeated release stops here; otherwise the slot would enter the free list twice.
  if (MPID_SendId_find(id) == nullptr) return;
  const uint32_t index = index_of(id);
  Slot &slot = slots[index];
  slot.handle = nullptr;
  // Runs 1 to 4095, then back to 1, never 0.
  slot.generation = slot.generation % kGenerationMask + 1;
  slot.next_free = free_head;
  free_head = index;
}

void MPID_SendId_reset() {
  std::free(slots);
  slots = nullptr;
  slot_count = 0;
  free_head = kNone;
}
