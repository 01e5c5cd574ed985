/*
 * Checks that MPI_Address stores an object's full address, so that casting the result back gives
 * the same pointer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "mpi.h"

namespace {

int static_object;

TEST(Address, IsTheWholeAddress) {
  int stack_object = 0;
  auto heap_object = std::make_unique<double>(0.0);
  // Stack, heap and static storage can lie in distant address ranges, so each is tried.
  const void *locations[] = {&stack_object, heap_object.get(), &static_object};
  for (const void *location : locations) {
    MPI_Aint address = 0;
    EXPECT_EQ(MPI_Address(const_cast<void *>(location), &address), MPI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<const void *>(address), location);
  }
  // A stack address lies above 4 GiB here: nothing was cut to 32 bits.
  MPI_Aint address = 0;
  MPI_Address(&stack_object, &address);
  EXPECT_GT(static_cast<std::uint64_t>(address), std::uint64_t{UINT32_MAX});
}

}  // namespace
