// The typed front of the message catalogue: MPIR_Err_setmsg<Class, Kind>(routine, values...),
// Kind a constant MPIR_KIND_<name> of error_codes.h, formats the message of a catalogue kind
// into the ring and returns its code. The values are checked at compile time against the
// argument types that the catalogue records for the kind: their number, and each value
// converting to its recorded type without narrowing (so a pointer or an MPI_Aint never
// reaches a %d, nor an int a %s).
#pragma once

#include <array>
#include <type_traits>

#include "mpi.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/error_format.h"

template <typename... T>
struct MPIR_ErrTypes {};

// What the catalogue records for (Class, Kind); only the kinds of the table exist.
template <int Class, int Kind>
struct MPIR_ErrKind {
  static constexpr bool exists = false;
};

#define MPIR_ERR_KIND(cls, kind, name, generic, specific, ...) \
  template <>                                                  \
  struct MPIR_ErrKind<cls, kind> {                             \
    static constexpr bool exists = true;                       \
    using types = MPIR_ErrTypes<__VA_ARGS__>;                  \
  };
#define MPIR_ERR_LAST(cls, kind, name, generic) \
  template <>                                   \
  struct MPIR_ErrKind<cls, kind> {              \
    static constexpr bool exists = true;        \
    using types = MPIR_ErrTypes<>;              \
  };
#include "mpi/core/error_catalogue.def"

template <typename Value, typename Recorded>
concept MPIR_ErrValueFits = requires(Value v) {
  Recorded{v};
};

template <typename Types, typename... Values>
struct MPIR_ErrFits;
template <typename... Recorded, typename... Values>
struct MPIR_ErrFits<MPIR_ErrTypes<Recorded...>, Values...> {
  static constexpr bool value = [] {
    if constexpr (sizeof...(Recorded) != sizeof...(Values))
      return false;
    else
      return (MPIR_ErrValueFits<Values, Recorded> && ...);
  }();
};

template <int Class, int Kind, typename... Values>
concept MPIR_ErrValuesFit = MPIR_ErrKind<Class, Kind>::exists &&
    MPIR_ErrFits<typename MPIR_ErrKind<Class, Kind>::types, Values...>::value;

template <typename Types>
struct MPIR_ErrPack;
template <typename... Recorded>
struct MPIR_ErrPack<MPIR_ErrTypes<Recorded...>> {
  template <typename... Values>
  static int setmsg(int cls, int kind, const char *routine, Values... values) {
    const std::array<MPIR_ErrArg, sizeof...(Recorded)> packed{
        MPIR_ErrArg_of(static_cast<Recorded>(values))...};
    return MPIR_Err_setmsg_values(cls, kind, routine, packed.data(),
                                  static_cast<int>(packed.size()));
  }
};

// Kind is a catalogue constant, MPIR_KIND_<name>; it must belong to Class.
template <int Class, MPIR_ErrKindId Kind, typename... Values>
int MPIR_Err_setmsg(const char *routine, Values... values) {
  static_assert(Kind.cls == Class, "the kind belongs to another class");
  static_assert(MPIR_ErrKind<Class, Kind.kind>::exists, "the catalogue has no such class and kind");
  static_assert(MPIR_ErrValuesFit<Class, Kind.kind, Values...>,
                "the values do not match the argument types the catalogue records for this kind");
  if constexpr (MPIR_ErrValuesFit<Class, Kind.kind, Values...>)
    return MPIR_ErrPack<typename MPIR_ErrKind<Class, Kind.kind>::types>::setmsg(Class, Kind.kind,
                                                                                routine, values...);
  else
    return 0;
}

// Entry `entry` (from 1) of a class's list: null past the end of the list, "" when blank.
const char *MPIR_Err_catalogue_entry(int cls, int entry);
