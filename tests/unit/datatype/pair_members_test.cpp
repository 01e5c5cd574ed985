// The value-index pair types inside the types built over them: laid out as the C compiler lays
// out a struct holding one, by every constructor, and a pair's padding never taken for a bound
// of the type around it.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "mpi.h"
#include "predefined_fixture.h"
#include "type_map.h"

namespace {

using PairMembers = PredefinedTypes;

// C types that hold one element of each predefined type, written here from their meaning.
template <typename Value>
struct ValueInt {
  Value value;
  int index;
};
template <typename T, int N>
struct Several {
  T items[N];
};

template <MPI_Datatype Handle, typename CType, int DataBytes = sizeof(CType)>
struct Typed {
  static constexpr MPI_Datatype handle = Handle;
  static constexpr int data_bytes = DataBytes;  // without the padding
  using type = CType;
};
template <MPI_Datatype Handle, typename Value>
using TypedPair = Typed<Handle, ValueInt<Value>, sizeof(Value) + sizeof(int)>;

// With the shipped glue: Fortran INTEGER and REAL of 4 bytes, DOUBLE PRECISION of 8.
using StructPairs = std::tuple<TypedPair<MPI_FLOAT_INT, float>, TypedPair<MPI_DOUBLE_INT, double>,
                               TypedPair<MPI_LONG_INT, long>, TypedPair<MPI_SHORT_INT, short>,
                               TypedPair<MPI_LONG_DOUBLE_INT, long double>>;
using Pairs = decltype(std::tuple_cat(
    std::declval<StructPairs>(),
    std::declval<std::tuple<Typed<MPI_2INT, Several<int, 2>>, Typed<MPI_2INTEGER, Several<int, 2>>,
                            Typed<MPI_2REAL, Several<float, 2>>,
                            Typed<MPI_2DOUBLE_PRECISION, Several<double, 2>>,
                            Typed<MPI_2COMPLEX, Several<float, 4>>,
                            Typed<MPI_2DOUBLE_COMPLEX, Several<double, 4>>>>()));
using Singles = std::tuple<
    Typed<MPI_CHAR, char>, Typed<MPI_UNSIGNED_CHAR, unsigned char>, Typed<MPI_BYTE, unsigned char>,
    Typed<MPI_SHORT, short>, Typed<MPI_UNSIGNED_SHORT, unsigned short>, Typed<MPI_INT, int>,
    Typed<MPI_UNSIGNED, unsigned>, Typed<MPI_LONG, long>, Typed<MPI_UNSIGNED_LONG, unsigned long>,
    Typed<MPI_FLOAT, float>, Typed<MPI_DOUBLE, double>, Typed<MPI_LONG_DOUBLE, long double>,
    Typed<MPI_LONG_LONG_INT, long long>, Typed<MPI_PACKED, unsigned char>,
    Typed<MPI_COMPLEX, Several<float, 2>>, Typed<MPI_DOUBLE_COMPLEX, Several<double, 2>>,
    Typed<MPI_LOGICAL, int>, Typed<MPI_REAL, float>, Typed<MPI_DOUBLE_PRECISION, double>,
    Typed<MPI_INTEGER, int>>;

struct TwoMembers {
  MPI_Datatype pair, member;
  MPI_Aint member_at, size_of;  // offsetof and sizeof of the C struct
  int data_bytes;
};

template <typename Pair, typename Member>
TwoMembers two_members() {
  struct C {
    typename Pair::type pair;
    typename Member::type member;
  };
  return {Pair::handle, Member::handle, offsetof(C, member), sizeof(C),
          Pair::data_bytes + Member::data_bytes};
}

template <typename Pair, typename... Members>
void add_row(std::vector<TwoMembers> &out, std::tuple<Members...> *) {
  (out.push_back(two_members<Pair, Members>()), ...);
}

using WithData = decltype(std::tuple_cat(std::declval<Pairs>(), std::declval<Singles>()));

// Every pair at 0, followed by every predefined type with data, pairs included.
template <typename... P>
std::vector<TwoMembers> every_two_members(std::tuple<P...> *) {
  std::vector<TwoMembers> out;
  (add_row<P>(out, static_cast<WithData *>(nullptr)), ...);
  return out;
}

TEST_F(PairMembers, TwoMemberStructsAreLaidOutAsTheCompilerDoes) {
  const std::vector<TwoMembers> cases = every_two_members(static_cast<Pairs *>(nullptr));
  ASSERT_EQ(cases.size(),
            std::tuple_size_v<Pairs> * (std::tuple_size_v<Pairs> + std::tuple_size_v<Singles>));
  for (const TwoMembers &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << MPIR_Predefined_type_name(c.pair) << " then "
                 << MPIR_Predefined_type_name(c.member) << " at " << c.member_at);
    int lengths[] = {1, 1};
    MPI_Aint at[] = {0, c.member_at};
    MPI_Datatype types[] = {c.pair, c.member}, type;
    ASSERT_EQ(MPI_Type_struct(2, lengths, at, types, &type), MPI_SUCCESS);
    const MPIR_Datatype *t = record_of(type);
    EXPECT_EQ(t->lb, 0);
    EXPECT_EQ(t->extent, c.size_of);
    EXPECT_EQ(t->size, c.data_bytes);
    EXPECT_EQ(t->has_ub, 0);
    // Two of them lie one C struct apart.
    MPI_Datatype two;
    ASSERT_EQ(MPI_Type_contiguous(2, type, &two), MPI_SUCCESS);
    EXPECT_EQ(record_of(two)->extent, 2 * c.size_of);
    ASSERT_EQ(MPI_Type_free(&two), MPI_SUCCESS);
    ASSERT_EQ(MPI_Type_free(&type), MPI_SUCCESS);
  }
  EXPECT_TRUE(g_raised.empty());
}

// One struct pair type as the C compiler lays it out.
struct PairLayout {
  MPI_Datatype handle;
  MPI_Aint extent, index_at, align;
  int size;
};

template <typename P>
PairLayout layout_of() {
  using C = typename P::type;
  return {P::handle, sizeof(C), offsetof(C, index), alignof(C), P::data_bytes};
}

template <typename... P>
std::vector<PairLayout> layouts_of(std::tuple<P...> *) {
  return {layout_of<P>()...};
}

// The offsets of the value and the index of pairs at these byte positions.
std::vector<MPI_Aint> pairs_at(const PairLayout &p, const std::vector<MPI_Aint> &positions) {
  std::vector<MPI_Aint> offsets;
  for (MPI_Aint at : positions) {
    offsets.push_back(at);
    offsets.push_back(at + p.index_at);
  }
  return offsets;
}

MPI_Aint round_up(MPI_Aint n, MPI_Aint align) { return (n + align - 1) / align * align; }

TEST_F(PairMembers, EveryConstructorKeepsAPairsNaturalExtent) {
  const std::vector<PairLayout> pairs = layouts_of(static_cast<StructPairs *>(nullptr));
  struct Case {
    const char *what;
    std::function<int(MPI_Datatype, MPI_Aint, MPI_Datatype *)> make;  // (pair, its extent)
    int combiner;
    std::vector<MPI_Aint> positions;  // of the pairs, in extents of the pair
    MPI_Aint lb, ub;                  // in extents of the pair
    bool framed;                      // lb and ub fixed by the array constructors' markers
  };
  const Case cases[] = {
      {"contiguous",
       [](MPI_Datatype p, MPI_Aint, MPI_Datatype *t) { return MPI_Type_contiguous(3, p, t); },
       MPI_COMBINER_CONTIGUOUS,
       {0, 1, 2},
       0,
       3,
       false},
      {"vector",
       [](MPI_Datatype p, MPI_Aint, MPI_Datatype *t) { return MPI_Type_vector(2, 2, 3, p, t); },
       MPI_COMBINER_HVECTOR,
       {0, 1, 3, 4},
       0,
       5,
       false},
      {"hvector with a negative stride",
       [](MPI_Datatype p, MPI_Aint e, MPI_Datatype *t) {
         return MPI_Type_hvector(2, 1, -2 * e, p, t);
       },
       MPI_COMBINER_HVECTOR,
       {0, -2},
       -2,
       1,
       false},
      {"indexed",
       [](MPI_Datatype p, MPI_Aint, MPI_Datatype *t) {
         int lengths[] = {1, 2}, at[] = {3, 0};
         return MPI_Type_indexed(2, lengths, at, p, t);
       },
       MPI_COMBINER_HINDEXED,
       {3, 0, 1},
       0,
       4,
       false},
      {"hindexed",
       [](MPI_Datatype p, MPI_Aint e, MPI_Datatype *t) {
         int lengths[] = {1, 1};
         MPI_Aint at[] = {e, 4 * e};
         return MPI_Type_hindexed(2, lengths, at, p, t);
       },
       MPI_COMBINER_HINDEXED,
       {1, 4},
       1,
       5,
       false},
      {"indexed block",
       [](MPI_Datatype p, MPI_Aint, MPI_Datatype *t) {
         int at[] = {0, 3};
         return MPI_Type_create_indexed_block(2, 2, at, p, t);
       },
       MPI_COMBINER_HINDEXED,
       {0, 1, 3, 4},
       0,
       5,
       false},
      {"struct of two pairs",
       [](MPI_Datatype p, MPI_Aint e, MPI_Datatype *t) {
         int lengths[] = {2};
         MPI_Aint at[] = {e};
         return MPI_Type_struct(1, lengths, at, &p, t);
       },
       MPI_COMBINER_STRUCT,
       {1, 2},
       1,
       3,
       false},
      {"subarray",
       [](MPI_Datatype p, MPI_Aint, MPI_Datatype *t) {
         int sizes[] = {3, 4}, subsizes[] = {2, 2}, starts[] = {1, 1};
         return MPI_Type_create_subarray(2, sizes, subsizes, starts, MPI_ORDER_C, p, t);
       },
       MPI_COMBINER_STRUCT,
       {5, 6, 9, 10},
       0,
       12,
       true},
      {"darray",
       [](MPI_Datatype p, MPI_Aint, MPI_Datatype *t) {
         int g[] = {6}, d[] = {MPI_DISTRIBUTE_BLOCK}, a[] = {MPI_DISTRIBUTE_DFLT_DARG}, ps[] = {2};
         return MPI_Type_create_darray(2, 1, 1, g, d, a, ps, MPI_ORDER_C, p, t);
       },
       MPI_COMBINER_STRUCT,
       {3, 4, 5},
       0,
       6,
       true},
  };
  for (const PairLayout &p : pairs) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " of " << MPIR_Predefined_type_name(p.handle));
      const MPI_Aint e = p.extent;
      MPI_Datatype type;
      ASSERT_EQ(c.make(p.handle, e, &type), MPI_SUCCESS);
      const MPIR_Datatype *t = record_of(type);
      std::vector<MPI_Aint> positions;
      for (MPI_Aint k : c.positions) positions.push_back(k * e);
      const int pairs_in = static_cast<int>(positions.size());
      EXPECT_EQ(type_map(t), pairs_at(p, positions));
      EXPECT_EQ(t->lb, c.lb * e);
      EXPECT_EQ(t->ub, c.ub * e);
      EXPECT_EQ(t->extent, (c.ub - c.lb) * e);
      EXPECT_EQ(t->size, pairs_in * p.size);
      EXPECT_EQ(t->elements, 2 * pairs_in);
      EXPECT_EQ(t->has_ub, c.framed);
      EXPECT_EQ(t->has_lb, c.framed);

      int ni, na, nd, combiner;
      ASSERT_EQ(MPI_Type_get_envelope(type, &ni, &na, &nd, &combiner), MPI_SUCCESS);
      EXPECT_EQ(combiner, c.combiner);
      std::vector<int> integers(ni);
      std::vector<MPI_Aint> addresses(na);
      std::vector<MPI_Datatype> datatypes(nd);
      ASSERT_EQ(MPI_Type_get_contents(type, ni, na, nd, integers.data(), addresses.data(),
                                      datatypes.data()),
                MPI_SUCCESS);
      // The array types hold the piece between their markers.
      const MPI_Datatype named = c.framed ? datatypes.at(1) : datatypes.at(0);
      if (c.framed) {
        EXPECT_EQ(record_of(named)->size, t->size);
        ASSERT_EQ(MPI_Type_free(&datatypes[1]), MPI_SUCCESS);
      } else {
        EXPECT_EQ(named, p.handle);
      }

      // A char after it: the struct around it pads to the alignment unless markers fix it.
      int lengths[] = {1, 1};
      MPI_Aint at[] = {0, t->ub};
      MPI_Datatype types[] = {type, MPI_CHAR}, around;
      ASSERT_EQ(MPI_Type_struct(2, lengths, at, types, &around), MPI_SUCCESS);
      EXPECT_EQ(record_of(around)->extent,
                c.framed ? t->extent : round_up(t->ub + 1 - t->lb, p.align));
      ASSERT_EQ(MPI_Type_free(&around), MPI_SUCCESS);
      ASSERT_EQ(MPI_Type_free(&type), MPI_SUCCESS);
    }
  }
  EXPECT_TRUE(g_raised.empty());
}

}  // namespace
