// The device without the MPI layer above it: its default hooks keep its own records whole.
#include "device/hooks.h"

#include <gtest/gtest.h>

#include "device/block_pool.h"
#include "device/request.h"

namespace {

class DefaultHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    MPID_hooks = MPID_hooks_default;
    ASSERT_TRUE(MPID_Request_pools_create());
  }
  void TearDown() override {
    MPID_Request_pools_destroy();
    MPID_hooks = saved_;
  }

 private:
  const MPID_Hooks saved_ = MPID_hooks;
};

// A request released through the hook goes back to the pool of its direction and fails the
// validity test afterwards; the other pool is untouched.
TEST_F(DefaultHooks, AReleasedRequestGoesBackToThePoolOfItsDirection) {
  for (MPIR_Request_kind kind : {MPIR_REQ_SEND, MPIR_REQ_PSEND, MPIR_REQ_RECV, MPIR_REQ_PRECV}) {
    SCOPED_TRACE(kind);
    const bool send = kind == MPIR_REQ_SEND || kind == MPIR_REQ_PSEND;
    MPID_SBHeader *own = send ? MPID_SendHandle_pool : MPID_RecvHandle_pool;
    MPID_SBHeader *other = send ? MPID_RecvHandle_pool : MPID_SendHandle_pool;
    auto *request = static_cast<MPIR_Request *>(MPID_SBalloc(own));
    ASSERT_NE(request, nullptr);
    *request = MPIR_Request{kind, MPIR_REQUEST_COOKIE, 1, 0, 0};
    ASSERT_TRUE(MPIR_Request_is_valid(request));
    MPID_hooks.request_release(request);
    EXPECT_FALSE(MPIR_Request_is_valid(request));
    EXPECT_EQ(own->ninuse, 0);
    EXPECT_EQ(other->ninuse, 0);
  }
}

}  // namespace
