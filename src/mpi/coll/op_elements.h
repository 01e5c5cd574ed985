// The element types of the predefined reduction operators and the map from a datatype kind to
// its element (op_elements.def).
#pragma once

#include <cstddef>

#include "mpi/datatype/datatype.h"

// Fortran COMPLEX and DOUBLE COMPLEX: the real part, then the imaginary part.
template <typename Real>
struct MPIR_Complex {
  Real re;
  Real im;
};

// A Fortran LOGICAL word: true only when it equals the probed .TRUE.
struct MPIR_Logical {
  int word;
};

enum MPIR_PairRole { MPIR_PAIR_NONE, MPIR_PAIR_CONTIG, MPIR_PAIR_ANY };

// Calls visit.template operator()<Element>() with the element type of `kind` and returns what
// it returns; false for a kind that has no element.
template <typename Visitor>
bool MPIR_Op_visit_element(int kind, Visitor &&visit) {
  switch (kind) {
#define MPIR_OP_ELEMENT(kind, element, pair) \
  case kind:                                 \
    return visit.template operator()<element>();
#include "mpi/coll/op_elements.def"
    default:
      return false;
  }
}

constexpr MPIR_PairRole MPIR_Op_pair_role(int kind) {
  switch (kind) {
#define MPIR_OP_ELEMENT(kind, element, pair) \
  case kind:                                 \
    return pair;
#include "mpi/coll/op_elements.def"
    default:
      return MPIR_PAIR_NONE;
  }
}
