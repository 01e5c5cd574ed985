// The system's message texts for Windows error codes, shaped like FormatMessage.
#pragma once

#include "platform/win_types.h"

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;

// Only FORMAT_MESSAGE_FROM_SYSTEM (with or without the two flags above) is taken: the text of
// `code` (ending in CR LF) is copied into buffer and its length returned. 0 with
// ERROR_MR_MID_NOT_FOUND (317) for a code without a text, ERROR_INSUFFICIENT_BUFFER when the
// text does not fit.
DWORD FormatMessage(DWORD flags, const void *source, DWORD code, DWORD language, char *buffer,
                    DWORD size, void *arguments);
