// The wrappers generated from a C routine's signature alone: a value parameter is read
// through the Fortran address (an MPI_Aint from a Fortran INTEGER, widened), a pointer
// parameter gets the Fortran address itself (INTEGER and the C handles share one layout), and
// an MPI_Aint result is narrowed into the Fortran INTEGER, with an error where it does not fit.
// Types that need more (requests, statuses, Info, strings) have no conversion here, so a row
// naming such a routine as plain does not compile.
#pragma once

#include <tuple>
#include <type_traits>

#include "mpi.h"
#include "mpi/fortran/narrow.h"

template <typename P>
struct MPIR_F_arg {
  static_assert(!std::is_same_v<P, MPI_Request *> && !std::is_same_v<P, MPI_Status *> &&
                    !std::is_same_v<P, MPI_Info> && !std::is_same_v<P, MPI_Info *> &&
                    !std::is_same_v<P, char *> && !std::is_same_v<P, const char *>,
                "this parameter needs an entry of its own");
  void *address;
  P pass() const {
    if constexpr (std::is_pointer_v<P>)
      return reinterpret_cast<P>(address);
    else
      return *static_cast<const P *>(address);
  }
  int store(const char *) { return MPI_SUCCESS; }
};

template <>
struct MPIR_F_arg<MPI_Aint> {
  void *address;
  MPI_Aint pass() const { return *static_cast<const MPI_Fint *>(address); }
  int store(const char *) { return MPI_SUCCESS; }
};

// An MPI_Aint result (an extent or a bound) goes through a local and is narrowed after a
// successful call.
template <>
struct MPIR_F_arg<MPI_Aint *> {
  void *address;
  MPI_Aint local = 0;
  MPI_Aint *pass() { return &local; }
  int store(const char *name) {
    return MPIR_F_narrow(local, static_cast<MPI_Fint *>(address), name);
  }
};

template <auto Routine>
struct MPIR_F_plain;

template <typename... P, int (*Routine)(P...)>
struct MPIR_F_plain<Routine> {
  template <typename... A>
  static void run(const char *name, MPI_Fint *ierr, A *...address) {
    static_assert(sizeof...(A) == sizeof...(P), "the row's arity is not the routine's");
    std::tuple<MPIR_F_arg<P>...> args{MPIR_F_arg<P>{static_cast<void *>(address)}...};
    int result = std::apply([](auto &...a) { return Routine(a.pass()...); }, args);
    std::apply(
        [&](auto &...a) { ((result = result == MPI_SUCCESS ? a.store(name) : result), ...); },
        args);
    *ierr = result;
  }
};
