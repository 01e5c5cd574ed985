// Thread-local storage slots: one pointer per thread and slot, null until set.
#pragma once

#include "platform/win_types.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
void *TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, void *value);
