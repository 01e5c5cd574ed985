// The Fortran ids of Info objects: slot i of a table of their own is id i + 1, so that the
// handle table's numbering is not disturbed and 0 stays MPI_INFO_NULL. An object gets its id
// when first converted and gives it back when freed; freed ids are reused, lowest first.
#include <cstdlib>

#include "mpi.h"
#include "mpi/info/info.h"

namespace {

MPIR_Info **g_slots = nullptr;
int g_slot_count = 0;

// The slot holding head, or -1.
int slot_of(const MPIR_Info *head) {
  for (int i = 0; i < g_slot_count; ++i)
    if (g_slots[i] == head) return i;
  return -1;
}

// A free slot, the table doubled when full; -1 without memory.
int free_slot() {
  const int found = slot_of(nullptr);
  if (found >= 0) return found;
  const int count = g_slot_count == 0 ? 16 : 2 * g_slot_count;
  auto *grown = static_cast<MPIR_Info **>(
      MPIR_Info_alloc(sizeof(MPIR_Info *) * static_cast<std::size_t>(count)));
  if (grown == nullptr) return -1;
  for (int i = 0; i < count; ++i) grown[i] = i < g_slot_count ? g_slots[i] : nullptr;
  std::free(g_slots);
  g_slots = grown;
  const int first_new = g_slot_count;
  g_slot_count = count;
  return first_new;
}

}  // namespace

void MPIR_Info_release_id(const MPIR_Info *head) {
  if (const int slot = slot_of(head); slot >= 0) g_slots[slot] = nullptr;
}

// An object that is not a live head, or one no id can be had for, converts to 0; the Fortran
// entry's Info check then refuses it.
extern "C" MPI_Fint MPI_Info_c2f(MPI_Info info) {
  if (!MPIR_Info_valid(info)) return 0;
  int slot = slot_of(info);
  if (slot < 0) slot = free_slot();
  if (slot < 0) return 0;
  g_slots[slot] = info;
  return slot + 1;
}

extern "C" MPI_Info MPI_Info_f2c(MPI_Fint info) {
  if (info < 1 || info > g_slot_count) return MPI_INFO_NULL;
  return g_slots[info - 1];
}
