// The pools the request records come from.
#include "device/block_pool.h"
#include "device/hooks.h"
#include "device/request.h"

MPID_SBHeader *MPID_SendHandle_pool;
MPID_SBHeader *MPID_RecvHandle_pool;

namespace {

constexpr int kPoolChunk = 100;

}  // namespace

bool MPID_Request_pools_create() {
  MPID_SendHandle_pool = MPID_SBinit(MPID_hooks.send_request_size, kPoolChunk, kPoolChunk);
  MPID_RecvHandle_pool = MPID_SBinit(MPID_hooks.recv_request_size, kPoolChunk, kPoolChunk);
  if (MPID_SendHandle_pool != nullptr && MPID_RecvHandle_pool != nullptr) return true;
  MPID_Request_pools_destroy();
  return false;
}

void MPID_Request_pools_destroy() {
  MPID_SBdestroy(MPID_SendHandle_pool);
  MPID_SBdestroy(MPID_RecvHandle_pool);
  MPID_SendHandle_pool = nullptr;
  MPID_RecvHandle_pool = nullptr;
}

void MPID_Request_block_free(MPIR_Request *request) {
  const bool send = request->kind == MPIR_REQ_SEND || request->kind == MPIR_REQ_PSEND;
  // The free-list words that the pool writes need not cover the cookie word.
  request->cookie = 0;
  MPID_SBfree(send ? MPID_SendHandle_pool : MPID_RecvHandle_pool, request);
}
