// The basic types and constants of the Windows-shaped interfaces, with the host's numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo::platform {
class Object;
}

using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
// A kernel object: event, mutex or thread. Null is no object.
using HANDLE = tarvo::platform::Object *;

union LARGE_INTEGER {
  int64_t QuadPart;
};

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD SYNCHRONIZE = 0x00100000;
