// A started world of 4 processes seen from rank 1 and a communicator `comm_` over the world's
// group, whose collective table tests can bind by hand. Failures raised on MPI_COMM_WORLD and
// on comm_ are recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "mpi/coll/coll_slots.h"
#include "mpi/comm/coll_table.h"
#include "support/started_world.h"

// One call of a slot as the table received it.
struct SlotCall {
  MPIR_Coll_slot slot;
  int use_return;                   // the communicator's flag during the call
  std::vector<std::intptr_t> args;  // every argument, the communicator record last
};

inline std::vector<SlotCall> g_slot_calls;
inline int g_slot_result = MPI_SUCCESS;

template <typename T>
std::intptr_t arg_word(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<std::intptr_t>(value);
  else
    return value;
}

template <typename Routine, MPIR_Coll_slot Slot>
struct Recording;

template <MPIR_Coll_slot Slot, typename... Args>
struct Recording<int (*)(Args...), Slot> {
  static int entry(Args... args) {
    MPIR_Communicator *comm = std::get<sizeof...(Args) - 1>(std::tuple<Args...>{args...});
    g_slot_calls.push_back({Slot, comm->use_return_handler, {arg_word(args)...}});
    return g_slot_result;
  }
};

// A table that records each call and returns g_slot_result.
inline MPIR_Coll_table g_recording_table = {
#define MPIR_COLL_SLOT(field, routine) \
  &Recording<decltype(MPIR_Coll_table::field), MPIR_COLL_##field>::entry,
#include "mpi/coll/coll_slots.def"
    1,
};

class CollWorld : public StartedWorld<4, 1> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures();
    comm_record_ = build_child(MPIR_COMM_WORLD, 4);
    comm_ = comm_record_->handle;
    g_slot_calls.clear();
    g_slot_result = MPI_SUCCESS;
  }
  void TearDown() override {
    MPIR_Comm_destroy(comm_record_);
    finish_world();
  }

  // Moves comm_ from its table to another, keeping the counts right.
  void bind(MPIR_Coll_table &table) {
    MPIR_Comm_release_coll_table(comm_record_);
    comm_record_->coll_table = &table;
    ++table.ref_count;
  }

  MPIR_Communicator *comm_record_ = nullptr;
  MPI_Comm comm_ = MPI_COMM_NULL;
};

inline MPIR_Datatype *type_record(MPI_Datatype handle) {
  return static_cast<MPIR_Datatype *>(MPIR_ToPointer(handle));
}
