// Groups over a started world of 8 processes, seen from world rank 2, whose failures are
// recorded. Groups are named by their members' world ranks.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "mpi/group/group.h"
#include "support/started_world.h"

using Members = std::vector<int>;

class Groups : public StartedWorld<8, 2> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    record_failures();
    ASSERT_EQ(MPI_Comm_group(MPI_COMM_WORLD, &world_), MPI_SUCCESS);
  }
  void TearDown() override {
    for (auto &[members, handle] : made_) MPI_Group_free(&handle);
    MPI_Group_free(&world_);
    StartedWorld::TearDown();
  }

  // The group of these world ranks, made once per test and then reused, so that mark arrays
  // left by one operation meet the next.
  MPI_Group group_of(const Members &members) {
    if (members.empty()) return MPI_GROUP_EMPTY;
    auto [at, fresh] = made_.try_emplace(members, MPI_GROUP_NULL);
    if (fresh) {
      EXPECT_EQ(MPI_Group_incl(world_, static_cast<int>(members.size()),
                               const_cast<int *>(members.data()), &at->second),
                MPI_SUCCESS);
    }
    return at->second;
  }

  static MPIR_Group *record(MPI_Group handle) {
    return static_cast<MPIR_Group *>(MPIR_ToPointer(handle));
  }
  static Members members_of(MPI_Group handle) {
    const MPIR_Group *g = record(handle);
    return Members(g->rank_map, g->rank_map + g->np);
  }

  // Checks a result and frees it: its members, its local rank, and whether it is an input
  // handed back (same handle, one reference more) or a new record.
  void expect_result(MPI_Group result, const Members &members, int local_rank,
                     MPI_Group same_as = MPI_GROUP_NULL, int refs_before = 0) {
    ASSERT_NE(record(result), nullptr);
    if (members.empty()) {
      EXPECT_EQ(result, MPI_GROUP_EMPTY);
    }
    EXPECT_EQ(members_of(result), members);
    EXPECT_EQ(record(result)->local_rank, local_rank);
    if (same_as != MPI_GROUP_NULL) {
      EXPECT_EQ(result, same_as);
      EXPECT_EQ(record(result)->ref_count, refs_before + 1);
    } else if (!members.empty()) {
      EXPECT_EQ(record(result)->ref_count, 1);
    }
    EXPECT_EQ(MPI_Group_free(&result), MPI_SUCCESS);
  }

  // The one failure raised by the last call: on MPI_COMM_WORLD, under the routine's name.
  void expect_raised(int code, const char *routine, const std::string &text) {
    ASSERT_EQ(g_raised.size(), 1u) << routine;
    EXPECT_EQ(g_raised[0].comm, MPI_COMM_WORLD);
    EXPECT_EQ(g_raised[0].code, code);
    EXPECT_EQ(g_raised[0].routine, routine);
    EXPECT_EQ(text_of(code), text) << routine;
    g_raised.clear();
  }

  MPI_Group world_ = MPI_GROUP_NULL;
  std::map<Members, MPI_Group> made_;
};
