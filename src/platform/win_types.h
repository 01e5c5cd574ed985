// The Windows scalar types that the platform layer's interfaces carry, with their Windows
// widths (DWORD and LONG are 32 bits on every host).
#pragma once

#include <cstdint>

namespace tarvo::platform {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using HANDLE = void *;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

}  // namespace tarvo::platform
