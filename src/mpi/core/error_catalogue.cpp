// The catalogue's texts, indexed by class, and the compile-time checks of the table.
#include "mpi/core/error_catalogue.h"

namespace {

struct Row {
  int cls;
  int kind;
  const char *generic;
  const char *specific;  // null: the list ends after the generic text
};

constexpr Row kRows[] = {
#define MPIR_ERR_KIND(cls, kind, name, generic, specific, ...) {cls, kind, generic, specific},
#define MPIR_ERR_LAST(cls, kind, name, generic) {cls, kind, generic, nullptr},
#include "mpi/core/error_catalogue.def"
};
constexpr int kRowCount = static_cast<int>(std::size(kRows));
constexpr int kClasses = MPI_ERR_LASTCODE + 1;

// A class's rows stand together, in ascending class order, with kinds 1, 3, 5, ...; only the
// last row of a class may end its list after the generic text.
constexpr bool rows_in_order() {
  for (int i = 0; i < kRowCount; ++i) {
    const Row &r = kRows[i];
    if (r.cls < 0 || r.cls >= kClasses) return false;
    const bool first_of_class = i == 0 || kRows[i - 1].cls != r.cls;
    if (first_of_class) {
      if (r.kind != 1 || (i > 0 && kRows[i - 1].cls > r.cls)) return false;
    } else if (r.kind != kRows[i - 1].kind + 2 || kRows[i - 1].specific == nullptr) {
      return false;
    }
  }
  return true;
}
static_assert(rows_in_order(), "catalogue rows out of order");

struct ClassList {
  int first_row = 0;
  int entries = 0;
};

constexpr std::array<ClassList, kClasses> index_classes() {
  std::array<ClassList, kClasses> lists{};
  for (int i = kRowCount - 1; i >= 0; --i) {
    ClassList &list = lists[kRows[i].cls];
    list.first_row = i;
    if (list.entries == 0) list.entries = kRows[i].kind + (kRows[i].specific != nullptr ? 1 : 0);
  }
  return lists;
}
constexpr std::array<ClassList, kClasses> kLists = index_classes();

// True when the conversions of `text` take exactly the recorded types, in order.
template <typename... T>
constexpr bool takes(MPIR_ErrTypes<T...>, const char *text) {
  constexpr MPIR_ErrArgType recorded[] = {MPIR_ErrArg_of(T{}).type..., MPIR_ErrArgType::Int};
  constexpr int count = static_cast<int>(sizeof...(T));
  int n = 0;
  for (const char *p = text; *p != '\0';) {
    if (*p != '%') {
      ++p;
      continue;
    }
    const MPIR_ErrConversion c = MPIR_Err_conversion(p);
    if (c.kind == MPIR_ErrConversion::Unknown) return false;
    if (c.kind == MPIR_ErrConversion::Value) {
      if (n == count || recorded[n] != c.takes) return false;
      ++n;
    }
    p += c.length;
  }
  return n == count;
}

#define MPIR_ERR_KIND(cls, kind, name, generic, specific, ...)               \
  static_assert(takes(MPIR_ErrTypes<>{}, generic),                           \
                "generic text of (" #cls ", " #kind ") holds a conversion"); \
  static_assert(takes(MPIR_ErrKind<cls, kind>::types{}, specific),           \
                "format of (" #cls ", " #kind ") differs from its recorded types");
#define MPIR_ERR_LAST(cls, kind, name, generic)    \
  static_assert(takes(MPIR_ErrTypes<>{}, generic), \
                "generic text of (" #cls ", " #kind ") holds a conversion");
#include "mpi/core/error_catalogue.def"

}  // namespace

const char *MPIR_Err_catalogue_entry(int cls, int entry) {
  if (cls < 0 || cls >= kClasses || entry < 1 || entry > kLists[cls].entries) return nullptr;
  const Row &row = kRows[kLists[cls].first_row + (entry - 1) / 2];
  return entry % 2 == 1 ? row.generic : row.specific;
}
