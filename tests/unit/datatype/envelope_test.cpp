// MPI_Type_get_envelope and MPI_Type_get_contents: every derived shape rebuilt from what they
// report gives the same record, each returned handle holds a reference, and the arrays the
// caller gives are never written past.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mpi.h"
#include "mpi/core/error_codes.h"
#include "predefined_fixture.h"
#include "type_map.h"

namespace {

using Envelope = PredefinedTypes;

// How the arrays read depends on the combiner. Contiguous has only a count; hvector has count and
// block length, with the stride in bytes as its address; hindexed and struct have the count
// followed by one length per block, with one byte displacement per block.
struct Contents {
  int combiner = 0;
  std::vector<int> integers;
  std::vector<MPI_Aint> addresses;
  std::vector<MPI_Datatype> datatypes;
};

// Asks the envelope for the three sizes first, then passes exactly those as the maxima, so a size
// reported too small makes the second call fail. Use it only on types that have contents, since a
// basic type is refused. Each handle returned carries a reference, and derived ones must be freed
// by the caller.
Contents contents_of(MPI_Datatype type) {
  Contents c;
  int ni = -1, na = -1, nd = -1;
  EXPECT_EQ(MPI_Type_get_envelope(type, &ni, &na, &nd, &c.combiner), MPI_SUCCESS);
  c.integers.resize(ni);
  c.addresses.resize(na);
  c.datatypes.resize(nd);
  EXPECT_EQ(MPI_Type_get_contents(type, ni, na, nd, c.integers.data(), c.addresses.data(),
                                  c.datatypes.data()),
            MPI_SUCCESS);
  return c;
}

// The constructor call that the contents describe.
MPI_Datatype rebuild(Contents &c) {
  // Stays null if the combiner is not handled or the constructor fails, which the caller detects
  // by finding no record for it.
  MPI_Datatype t = MPI_DATATYPE_NULL;
  // Skips the count in integers[0]. For a contiguous type this points just past the single entry,
  // so only the hindexed and struct cases may use it.
  int *lengths = c.integers.data() + 1;
  // Vector, indexed and indexed block need no case of their own, because the library reports them
  // as contiguous, hvector or hindexed.
  switch (c.combiner) {
    case MPI_COMBINER_CONTIGUOUS:
      EXPECT_EQ(MPI_Type_contiguous(c.integers[0], c.datatypes[0], &t), MPI_SUCCESS);
      break;
    case MPI_COMBINER_HVECTOR:
      EXPECT_EQ(MPI_Type_hvector(c.integers[0], c.integers[1], c.addresses[0], c.datatypes[0], &t),
                MPI_SUCCESS);
      break;
    case MPI_COMBINER_HINDEXED:
      EXPECT_EQ(MPI_Type_hindexed(c.integers[0], lengths, c.addresses.data(), c.datatypes[0], &t),
                MPI_SUCCESS);
      break;
    case MPI_COMBINER_STRUCT:
      EXPECT_EQ(MPI_Type_struct(c.integers[0], lengths, c.addresses.data(), c.datatypes.data(), &t),
                MPI_SUCCESS);
      break;
    default:
      ADD_FAILURE() << "combiner " << c.combiner;
  }
  return t;
}

// Base types are compared by record address, so the rebuilt type must refer to the very same base
// and not to an equal one. The type maps cover what the single fields do not show, such as the
// displacement and length of each block.
void expect_same_record(const MPIR_Datatype *a, const MPIR_Datatype *b) {
  EXPECT_EQ(a->kind, b->kind);
  EXPECT_EQ(a->is_contig, b->is_contig);
  EXPECT_EQ(a->lb, b->lb);
  EXPECT_EQ(a->ub, b->ub);
  EXPECT_EQ(a->has_lb, b->has_lb);
  EXPECT_EQ(a->has_ub, b->has_ub);
  EXPECT_EQ(a->extent, b->extent);
  EXPECT_EQ(a->size, b->size);
  EXPECT_EQ(a->elements, b->elements);
  EXPECT_EQ(a->align, b->align);
  EXPECT_EQ(a->count, b->count);
  EXPECT_EQ(a->old_type, b->old_type);
  EXPECT_EQ(type_map(a), type_map(b));
}

TEST_F(Envelope, EveryShapeRebuildsFromItsContents) {
  // pair is two doubles, 16 bytes without a gap. padded is a char at 0 and an int at 4, so it has
  // 5 bytes of data in an extent of 8.
  MPI_Datatype pair, padded;
  ASSERT_EQ(MPI_Type_contiguous(2, MPI_DOUBLE, &pair), MPI_SUCCESS);
  {
    int lengths[] = {1, 1};
    MPI_Aint at[] = {0, 4};
    MPI_Datatype types[] = {MPI_CHAR, MPI_INT};
    ASSERT_EQ(MPI_Type_struct(2, lengths, at, types, &padded), MPI_SUCCESS);
  }
  // The expected values describe the type as stored, not as requested. A vector of 3 blocks of 2
  // with stride 2 has no gaps and becomes 3 * 2 = 6 ints; 3 pairs flatten to 3 * 2 = 6 doubles; a
  // stride of 3 doubles is reported as 3 * 8 = 24 bytes.
  const struct {
    const char *what;
    std::function<int(MPI_Datatype *)> make;
    int combiner;
    std::vector<int> integers;
    std::vector<MPI_Aint> addresses;
    std::vector<MPI_Datatype> datatypes;
  } cases[] = {
      {"a vector made contiguous reports its total count",
       [](MPI_Datatype *t) { return MPI_Type_vector(3, 2, 2, MPI_INT, t); },
       MPI_COMBINER_CONTIGUOUS,
       {6},
       {},
       {MPI_INT}},
      {"a flattened contiguous type reports its base",
       [&](MPI_Datatype *t) { return MPI_Type_contiguous(3, pair, t); },
       MPI_COMBINER_CONTIGUOUS,
       {6},
       {},
       {MPI_DOUBLE}},
      {"a vector reports the hvector it became",
       [](MPI_Datatype *t) { return MPI_Type_vector(2, 1, 3, MPI_DOUBLE, t); },
       MPI_COMBINER_HVECTOR,
       {2, 1},
       {24},
       {MPI_DOUBLE}},
      {"an hvector of a derived type",
       [&](MPI_Datatype *t) { return MPI_Type_hvector(3, 2, -40, padded, t); },
       MPI_COMBINER_HVECTOR,
       {3, 2},
       {-40},
       {padded}},
      {"an indexed type reports bytes",
       [](MPI_Datatype *t) {
         // Displacements come back multiplied by the 2-byte extent of a short: 1, 5, 9 give 2, 10,
         // 18. The empty middle block is kept, with its length 0.
         int lengths[] = {2, 0, 1};
         int at[] = {1, 5, 9};
         return MPI_Type_indexed(3, lengths, at, MPI_SHORT, t);
       },
       MPI_COMBINER_HINDEXED,
       {3, 2, 0, 1},
       {2, 10, 18},
       {MPI_SHORT}},
      {"an indexed block",
       [&](MPI_Datatype *t) {
         // The 16-byte extent of pair turns 4 and 0 into 64 and 0. The blocks are not sorted, and
         // the common length 3 is reported once for each block.
         int at[] = {4, 0};
         return MPI_Type_create_indexed_block(2, 3, at, pair, t);
       },
       MPI_COMBINER_HINDEXED,
       {2, 3, 3},
       {64, 0},
       {pair}},
      {"a struct with markers",
       [&](MPI_Datatype *t) {
         // The markers set the bounds to -8 and 48, outside the data, and must come back as
         // ordinary entries: without them the rebuilt type would have other bounds.
         int lengths[] = {1, 2, 1, 1};
         MPI_Aint at[] = {-8, 0, 40, 48};
         MPI_Datatype types[] = {MPI_LB, pair, MPI_CHAR, MPI_UB};
         return MPI_Type_struct(4, lengths, at, types, t);
       },
       MPI_COMBINER_STRUCT,
       {4, 1, 2, 1, 1},
       {-8, 0, 40, 48},
       {MPI_LB, pair, MPI_CHAR, MPI_UB}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    MPI_Datatype type;
    ASSERT_EQ(c.make(&type), MPI_SUCCESS);
    // Counted after the type is built and before its contents are read, so that the references the
    // type itself holds are not taken for those of the returned handles.
    std::vector<int> refs;
    for (MPI_Datatype d : c.datatypes) refs.push_back(record_of(d)->ref_count);

    Contents got = contents_of(type);
    EXPECT_EQ(got.combiner, c.combiner);
    EXPECT_EQ(got.integers, c.integers);
    EXPECT_EQ(got.addresses, c.addresses);
    EXPECT_EQ(got.datatypes, c.datatypes);
    // One reference more per handle returned, a type returned twice counted twice.
    for (size_t i = 0; i < c.datatypes.size(); ++i) {
      // Predefined types are counted as well: MPI_INT returned once must show one reference more
      // than before.
      int expected = refs[i];
      for (MPI_Datatype d : c.datatypes) expected += d == c.datatypes[i];
      EXPECT_EQ(record_of(c.datatypes[i])->ref_count, expected);
    }

    // Rebuilt while the original and the returned handles are still alive, since both records are
    // compared next and the constructors need the base types.
    MPI_Datatype again = rebuild(got);
    ASSERT_NE(record_of(again), nullptr);
    expect_same_record(record_of(again), record_of(type));
    EXPECT_EQ(MPI_Type_free(&again), MPI_SUCCESS);
    EXPECT_EQ(MPI_Type_free(&type), MPI_SUCCESS);
    // The returned derived handles are the caller's to free; predefined ones keep theirs.
    for (MPI_Datatype d : got.datatypes) {
      // The loop variable is a copy, so freeing through it leaves the handle in the vector as it
      // was.
      if (!record_of(d)->permanent) {
        EXPECT_EQ(MPI_Type_free(&d), MPI_SUCCESS);
      }
    }
  }
  // Only the reference from creation may remain. A higher count would mean that a type built on
  // these, or a handle returned for them, had kept its reference.
  EXPECT_EQ(record_of(pair)->ref_count, 1);
  EXPECT_EQ(record_of(padded)->ref_count, 1);
  EXPECT_EQ(MPI_Type_free(&pair), MPI_SUCCESS);
  EXPECT_EQ(MPI_Type_free(&padded), MPI_SUCCESS);
  EXPECT_TRUE(g_raised.empty());
}

// A basic type is reported as named with no contents, while pair types show how they are built.
// MPI_DOUBLE_INT is a struct of two blocks: 3 integers (the count and two lengths), 2
// displacements and 2 types.
TEST_F(Envelope, PredefinedTypes) {
  const struct {
    MPI_Datatype type;
    int integers, addresses, datatypes, combiner;
  } cases[] = {
      {MPI_INT, 0, 0, 0, MPI_COMBINER_NAMED},
      {MPI_UB, 0, 0, 0, MPI_COMBINER_NAMED},
      {MPI_2INT, 1, 0, 1, MPI_COMBINER_CONTIGUOUS},
      {MPI_DOUBLE_INT, 3, 2, 2, MPI_COMBINER_STRUCT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    int ni, na, nd, combiner;
    ASSERT_EQ(MPI_Type_get_envelope(c.type, &ni, &na, &nd, &combiner), MPI_SUCCESS);
    EXPECT_EQ(ni, c.integers);
    EXPECT_EQ(na, c.addresses);
    EXPECT_EQ(nd, c.datatypes);
    EXPECT_EQ(combiner, c.combiner);
  }
  // The int follows the 8-byte double directly, hence the displacements 0 and 8.
  const Contents pair = contents_of(MPI_DOUBLE_INT);
  EXPECT_EQ(pair.integers, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(pair.addresses, (std::vector<MPI_Aint>{0, 8}));
  EXPECT_EQ(pair.datatypes, (std::vector<MPI_Datatype>{MPI_DOUBLE, MPI_INT}));

  // A basic type has no contents; the message names it.
  int integers[1];
  // One entry is offered in each array, more than the zero a basic type reports, so the refusal
  // must come from the type and not from a maximum.
  MPI_Aint addresses[1];
  MPI_Datatype datatypes[1];
  const int code = MPI_Type_get_contents(MPI_DOUBLE, 1, 1, 1, integers, addresses, datatypes);
  EXPECT_EQ(class_of(code), MPI_ERR_TYPE);
  EXPECT_EQ(kind_of(code), 11);
  EXPECT_EQ(text_of(code), "Cannot get contents of permanent data type MPI_DOUBLE");
  EXPECT_EQ(g_raised.back().routine, "MPI_TYPE_GET_CONTENTS");
}

// The struct has three blocks, so it reports 4 integers, 3 addresses and 3 datatypes. Each row
// makes just one maximum too small, which shows that every limit is checked and named in the
// message.
TEST_F(Envelope, ArraysTooSmallAreRefusedUnwritten) {
  MPI_Datatype type;
  int lengths[] = {1, 2, 3};
  MPI_Aint at[] = {0, 16, 48};
  MPI_Datatype types[] = {MPI_INT, MPI_DOUBLE, MPI_CHAR};
  ASSERT_EQ(MPI_Type_struct(3, lengths, at, types, &type), MPI_SUCCESS);
  const int int_refs = record_of(MPI_INT)->ref_count;

  // Differs from every count, length and displacement used here, so a stray write shows.
  constexpr int kGuard = -7;
  const struct {
    int max_integers, max_addresses, max_datatypes;
    const char *text;
  } cases[] = {
      {3, 3, 3, "Invalid max_integers argument = 3"},
      {4, 2, 3, "Invalid max_addresses argument = 2"},
      {4, 3, 0, "Invalid max_datatypes argument = 0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The arrays are longer than the maxima passed, so that a write past a maximum lands on a
    // guard entry instead of outside the vector.
    std::vector<int> integers(8, kGuard);
    std::vector<MPI_Aint> addresses(8, kGuard);
    std::vector<MPI_Datatype> datatypes(8, kGuard);
    const int code = MPI_Type_get_contents(type, c.max_integers, c.max_addresses, c.max_datatypes,
                                           integers.data(), addresses.data(), datatypes.data());
    EXPECT_EQ(class_of(code), MPI_ERR_ARG);
    EXPECT_EQ(text_of(code), c.text);
    EXPECT_EQ(integers, std::vector<int>(8, kGuard));
    EXPECT_EQ(addresses, std::vector<MPI_Aint>(8, kGuard));
    EXPECT_EQ(datatypes, std::vector<MPI_Datatype>(8, kGuard));
    // A refused call hands out no handles, so it must not have taken a reference either.
    EXPECT_EQ(record_of(MPI_INT)->ref_count, int_refs);
  }
  // Larger arrays are fine, and only the entries reported are written.
  std::vector<int> integers(8, kGuard);
  std::vector<MPI_Aint> addresses(8, kGuard);
  std::vector<MPI_Datatype> datatypes(8, kGuard);
  ASSERT_EQ(
      MPI_Type_get_contents(type, 8, 8, 8, integers.data(), addresses.data(), datatypes.data()),
      MPI_SUCCESS);
  // The count 3 and the lengths 1, 2, 3 fill four entries; the guards after them must survive
  // although the maximum allowed eight.
  EXPECT_EQ(integers, (std::vector<int>{3, 1, 2, 3, kGuard, kGuard, kGuard, kGuard}));
  EXPECT_EQ(datatypes[3], kGuard);

  // Null arrays or outputs are refused, not written through.
  EXPECT_EQ(MPI_Type_get_contents(type, 4, 3, 3, nullptr, addresses.data(), datatypes.data()),
            MPI_ERR_ARG);
  int ni, na, nd;
  EXPECT_EQ(MPI_Type_get_envelope(type, &ni, &na, &nd, nullptr), MPI_ERR_ARG);
  // A handle without a record is reported and nothing is read.
  const MPI_Datatype freed = type;
  // Freeing sets the variable to the null handle, so the old value was copied first: the calls
  // below need a handle that once had a record.
  ASSERT_EQ(MPI_Type_free(&type), MPI_SUCCESS);
  EXPECT_EQ(MPI_Type_get_envelope(freed, &ni, &na, &nd, &ni), MPIR_ERR_TYPE_NULL);
  EXPECT_EQ(g_raised.back().routine, "MPI_TYPE_GET_ENVELOPE");
  EXPECT_EQ(
      MPI_Type_get_contents(freed, 8, 8, 8, integers.data(), addresses.data(), datatypes.data()),
      MPIR_ERR_TYPE_NULL);
}

}  // namespace
