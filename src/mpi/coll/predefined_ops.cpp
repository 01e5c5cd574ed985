// The functions of the predefined reduction operations. Each picks its case once from the
// datatype record's kind and then runs one loop over the elements in their own type. A
// datatype it cannot combine is recorded in MPIR_Op_error and raised on MPI_COMM_WORLD, and
// the buffer stays as it was, so that the collective that called it carries on.
#include <cstring>

#include "mpi/coll/op.h"
#include "mpi/coll/op_elements.h"
#include "mpi/coll/operators.h"
#include "mpi/coll/pair_layout.h"
#include "mpi/core/error_codes.h"
#include "mpi/core/handle_table.h"
#include "mpi/core/raise.h"
#include "mpi/datatype/datatype.h"

namespace {

constexpr char MPIR_SOURCE_FILE[] = R"(src\coll\global_ops)";

// Buffers need not be aligned for their element type (a pair's members, a user's buffer).
template <typename T>
T load(const unsigned char *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void store(unsigned char *at, const T &value) {
  std::memcpy(at, &value, sizeof value);
}

// Element i of out becomes own's element i combined with in's; own may be out.
template <typename Combination, typename T>
void combine_elements(const unsigned char *in, const unsigned char *own, unsigned char *out,
                      int count) {
  for (int i = 0; i < count; ++i) {
    const size_t at = i * sizeof(T);
    store(out + at, Combination::apply(load<T>(own + at), load<T>(in + at)));
  }
}

template <typename Combination, typename Value, typename Index>
void combine_pairs(const MPIR_Pair_layout &layout, const unsigned char *in,
                   const unsigned char *own, unsigned char *out, int count) {
  for (int i = 0; i < count; ++i) {
    const MPI_Aint at = i * layout.stride;
    Value value = load<Value>(own + at + layout.value_offset);
    Index index = load<Index>(own + at + layout.index_offset);
    Combination::apply(value, index, load<Value>(in + at + layout.value_offset),
                       load<Index>(in + at + layout.index_offset));
    store(out + at + layout.value_offset, value);
    store(out + at + layout.index_offset, index);
  }
}

// False when the combination has no case for the type's element, or the element's width is
// not the record's (a Fortran type the compiler sized otherwise).
template <typename Combination>
bool combine_elements_of(const MPIR_Datatype &type, const unsigned char *in,
                         const unsigned char *own, unsigned char *out, int count) {
  return MPIR_Op_visit_element(type.kind, [&]<typename T>() {
    if constexpr (requires(T element) { Combination::apply(element, element); }) {
      if (type.extent != sizeof(T)) return false;
      combine_elements<Combination, T>(in, own, out, count);
      return true;
    } else {
      return false;
    }
  });
}

template <typename Combination>
bool combine_pairs_of(const MPIR_Datatype &type, const unsigned char *in, const unsigned char *own,
                      unsigned char *out, int count) {
  MPIR_Pair_layout layout;
  if (!MPIR_Pair_layout_of(type, &layout)) return false;
  return MPIR_Op_visit_element(layout.value_kind, [&]<typename Value>() {
    if constexpr (MPIR_Ordered<Value>) {
      if (layout.value_size != sizeof(Value)) return false;
      if (layout.index_is_int)
        combine_pairs<Combination, Value, int>(layout, in, own, out, count);
      else
        combine_pairs<Combination, Value, Value>(layout, in, own, out, count);
      return true;
    } else {
      return false;
    }
  });
}

// The three-buffer form, which the two-buffer one runs with own = out.
template <typename Combination>
bool combine_into(const void *invec, const void *ownvec, void *outvec, int count,
                  const MPIR_Datatype &type) {
  const auto *in = static_cast<const unsigned char *>(invec);
  const auto *own = static_cast<const unsigned char *>(ownvec);
  auto *out = static_cast<unsigned char *>(outvec);
  if constexpr (MPIR_Pairwise<Combination>)
    return combine_pairs_of<Combination>(type, in, own, out, count);
  else
    return combine_elements_of<Combination>(type, in, own, out, count);
}

template <typename Combination>
void combine(const void *invec, void *inoutvec, const int *len, const MPI_Datatype *datatype,
             const char *routine) {
  const auto *type = static_cast<const MPIR_Datatype *>(MPIR_ToPointer(*datatype));
  if (type == nullptr || !combine_into<Combination>(invec, inoutvec, inoutvec, *len, *type)) {
    MPIR_Op_error = MPIR_ERR_OP_NOT_DEFINED;
    MPIR_RAISE_CODE(nullptr, MPIR_ERR_OP_NOT_DEFINED, routine);
  }
}

}  // namespace

#define MPIR_PREDEFINED_OP(handle, function, combination)                                   \
  extern "C" void function(void *invec, void *inoutvec, int *len, MPI_Datatype *datatype) { \
    combine<combination>(invec, inoutvec, len, datatype, #handle);                          \
  }                                                                                         \
  bool function##_into(const void *in, const void *own, void *out, int count,               \
                       const MPIR_Datatype &type) {                                         \
    return combine_into<combination>(in, own, out, count, type);                            \
  }
#include "mpi/coll/predefined_ops.def"
