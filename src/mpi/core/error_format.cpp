// Error messages are filled without printf: each value is converted by its own type, so a
// format never reads a value of another type.
#include "mpi/core/error_format.h"

#include <charconv>
#include <cstring>

namespace {

// Bounded writer over the caller's buffer. room_ leaves out the byte for the terminator and used_
// never passes room_, so the subtraction in put cannot wrap and finish has a place for its '\0'.
// Text beyond the room is dropped.
class Output {
 public:
  Output(char *out, std::size_t size) : out_(out), room_(size - 1) {}
  void put(const char *text, std::size_t n) {
    const std::size_t k = n < room_ - used_ ? n : room_ - used_;
    std::memcpy(out_ + used_, text, k);
    used_ += k;
  }
  std::size_t finish() {
    out_[used_] = '\0';
    return used_;
  }

 private:
  char *out_;
  std::size_t room_;
  std::size_t used_ = 0;
};

void put_value(Output &out, const MPIR_ErrArg &v) {
  // 32 characters hold the longest conversion, 16 hex digits of a 64-bit value or 11 characters of
  // a negative 32-bit int, so the error field of the result needs no check.
  char digits[32];
  std::to_chars_result r{};
  switch (v.type) {
    case MPIR_ErrArgType::Int:
      r = std::to_chars(digits, digits + sizeof digits, v.i);
      break;
    case MPIR_ErrArgType::Unsigned:
      r = std::to_chars(digits, digits + sizeof digits, v.u, 16);
      break;
    case MPIR_ErrArgType::Aint:  // as an unsigned long, like %lx
      r = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(v.a), 16);
      break;
    case MPIR_ErrArgType::String: {
      const char *s = v.s != nullptr ? v.s : "(null)";
      out.put(s, std::strlen(s));
      return;
    }
  }
  out.put(digits, static_cast<std::size_t>(r.ptr - digits));
}

}  // namespace

std::size_t MPIR_Err_format(char *out, std::size_t size, const char *format,
                            const MPIR_ErrArg *values, int count) {
  Output text(out, size);
  int next = 0;
  for (const char *p = format; *p != '\0';) {
    const char *percent = std::strchr(p, '%');
    if (percent == nullptr) {
      text.put(p, std::strlen(p));
      break;
    }
    text.put(p, static_cast<std::size_t>(percent - p));
    const MPIR_ErrConversion c = MPIR_Err_conversion(percent);
    if (c.kind == MPIR_ErrConversion::Percent) {
      text.put("%", 1);
    } else if (c.kind == MPIR_ErrConversion::Value && next < count &&
               values[next].type == c.takes) {
      // Only a match advances next. A value whose type differs from the current conversion stays
      // in line for a later one, while the conversion itself is copied as text.
      put_value(text, values[next++]);
    } else {
      // An unknown conversion has length 1, so just the '%' is copied here and the character after
      // it goes out as plain text in the next round. A '%' at the very end thus stops on the
      // terminator instead of stepping over it.
      text.put(percent, static_cast<std::size_t>(c.length));
    }
    p = percent + c.length;
  }
  return text.finish();
}
