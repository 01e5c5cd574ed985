// Keyvals whose callbacks record what they are called with, over a started world whose
// failures are recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/started_world.h"

// The callbacks append each call to the shared g_calls, and the failing ones return
// g_callback_code. A test sets that code, triggers a copy or deletion, then inspects the list. The
// Attributes fixture resets both before each test and frees the keyvals it handed out afterwards.
struct Call {
  std::string what;  // "copy" or "delete"
  MPI_Comm comm;
  int keyval;
  void *value;
};

inline std::vector<Call> g_calls;
inline int g_callback_code = 0;  // what the failing callbacks return

// The copy is the value plus one byte, so a child's 101 can be told from its parent's 100.
inline int copy_recorded(MPI_Comm comm, int keyval, void *extra, void *in, void *out, int *flag) {
  g_calls.push_back({"copy", comm, keyval, in});
  *static_cast<void **>(out) = static_cast<char *>(in) + 1;
  *flag = extra == nullptr;  // an extra state asks for no copy
  return MPI_SUCCESS;
}
// Fills in the value and asks for a copy even when it returns an error, so the code alone decides
// the outcome.
inline int copy_failing(MPI_Comm comm, int keyval, void *, void *in, void *out, int *flag) {
  g_calls.push_back({"copy", comm, keyval, in});
  *static_cast<void **>(out) = in;
  *flag = 1;
  return g_callback_code;
}
inline int delete_recorded(MPI_Comm comm, int keyval, void *value, void *) {
  g_calls.push_back({"delete", comm, keyval, value});
  return MPI_SUCCESS;
}
inline int delete_failing(MPI_Comm comm, int keyval, void *value, void *) {
  g_calls.push_back({"delete", comm, keyval, value});
  return g_callback_code;
}

inline void *value(std::intptr_t v) { return reinterpret_cast<void *>(v); }

class Attributes : public StartedWorld<4, 1> {
 protected:
  void SetUp() override {
    StartedWorld::SetUp();
    g_calls.clear();
    g_callback_code = 0;
    record_failures();
  }
  void TearDown() override {
    // A test that frees a keyval itself sets its entry to 0 to avoid a second free.
    for (int &keyval : keyvals_)
      if (keyval != 0) MPI_Keyval_free(&keyval);
    StartedWorld::TearDown();
  }

  int keyval(MPI_Copy_function *copy, MPI_Delete_function *del, void *extra = nullptr) {
    int handle = 0;
    EXPECT_EQ(MPI_Keyval_create(copy, del, &handle, extra), MPI_SUCCESS);
    keyvals_.push_back(handle);
    return handle;
  }
  static MPIR_Keyval *record(int handle) {
    return static_cast<MPIR_Keyval *>(MPIR_ToPointer(handle));
  }
  static void *get(MPI_Comm comm, int key, int *flag) {
    // Starting from -1 tells an output left untouched from one set to null.
    void *got = value(-1);
    EXPECT_EQ(MPI_Attr_get(comm, key, &got, flag), MPI_SUCCESS);
    return got;
  }

  std::vector<int> keyvals_;
};
