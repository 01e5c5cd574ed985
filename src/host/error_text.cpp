#include "host/error_text.h"

#include <cstring>
#include <string_view>

#include "platform/last_error.h"

namespace {

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

struct ErrorText {
  DWORD code;
  std::string_view text;
};

constexpr ErrorText kErrorTexts[] = {
#define TARVO_ERROR_TEXT(code, text) {code, text},
#include "host/error_texts.def"
};

}  // namespace

DWORD FormatMessage(DWORD flags, const void *, DWORD code, DWORD, char *buffer, DWORD size,
                    void *) {
  constexpr DWORD kAccepted =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY;
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & ~kAccepted) || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const ErrorText &entry : kErrorTexts) {
    if (entry.code != code) continue;
    if (entry.text.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, entry.text.data(), entry.text.size());
    buffer[entry.text.size()] = '\0';
    return static_cast<DWORD>(entry.text.size());
  }
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}
