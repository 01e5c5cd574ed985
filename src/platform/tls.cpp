/*
 * Implements the slot calls directly on pthread keys, with the key itself as the index. No
 * destructor is registered, so a value left in a slot at thread exit is not freed here.
 */
#include "platform/tls.h"

#include <pthread.h>

#include "platform/last_error.h"

static_assert(sizeof(pthread_key_t) <= sizeof(DWORD));

DWORD TlsAlloc() {
  pthread_key_t key;
  int err = pthread_key_create(&key, nullptr);
  if (err != 0) {
    SetLastError(tarvo::platform::WindowsErrorFromErrno(err));
    return TLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index) {
  if (pthread_key_delete(static_cast<pthread_key_t>(index)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

void *TlsGetValue(DWORD index) {
  // Null may be a stored value, so the cleared error marks it as no failure.
  SetLastError(ERROR_SUCCESS);
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, void *value) {
  if (pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
