/* Process topologies at the job's size (4, 6 or 8 ranks), every rank checking its own
   results against the grid order worked out here (row-major, the last dimension fastest):
   - grids with surplus ranks, which get MPI_COMM_NULL; each member's coordinates, their
     inverse, and the rank of coordinates off the grid, wrapped in periodic dimensions;
   - shifts along rings and grids, periodic and not, by small and huge displacements;
   - sub-grids, and the copy of MPI_COMM_SELF when nothing is kept;
   - graphs: neighbours and counts, a cut-off neighbour list, the surplus ranks;
   - duplicates keep a topology of their own, alive after the communicator it copies is freed;
   - refusals under MPI_ERRORS_RETURN (malformed graphs, grids that do not fit, negative
     extents, queries of the wrong kind, an attribute that is no topology record): every
     rank refuses alike, no communicator is made, and the job goes on. */
#include <limits.h>
#include <string.h>

#include "check.h"

/* Builds topologies on MPI_COMM_WORLD and compares the library's answers with a small arithmetic
   model: coords_of and rank_of work out what is expected, make_grid creates a grid and expect_grid
   queries it. main fills g_rank and g_size first, and the tests rely on both. Creation is
   collective, so the ranks must walk the same cases in the same order; a rank left outside a
   topology skips only the calls made on it. The refusal tests run last, once the world's error
   handler returns codes. */
int g_rank;
static int g_size;

/* kMaxDims sizes the per-dimension arrays. kMaxRanks sizes the ring and oversized-graph arrays in
   test_graphs and test_refusals, which hold only because main checks g_size against it. */
enum { kMaxDims = 4, kMaxRanks = 16 };

/* The class starts at -1, which is no MPI class, so a lookup that stores nothing cannot match an
   expected one. */
static int error_class(int code) {
  int cls = -1;
  MPI_Error_class(code, &cls);
  return cls;
}

/* Compares the whole message, so a caller must give the exact text, numbers included. */
static int error_is(int code, const char *text) {
  char got[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, got, &length);
  return strcmp(got, text) == 0;
}

/* Only the first ndims entries count; shorter initialisers leave the others 0, and make_grid
   copies the arrays whole. */
struct grid {
  int ndims;
  int dims[kMaxDims];
  int periods[kMaxDims];
};

/* The product is a plain int, so this is for grids of ordinary size; the 65536-cubed case in
   test_refusals does not pass through here. */
static int points_of(const struct grid *g) {
  int points = 1;
  for (int i = 0; i < g->ndims; ++i) points *= g->dims[i];
  return points;
}

/* Peels coordinates off from the fastest dimension. Rank 4 of a 2 x 3 grid: 4 % 3 = 1 is the
   column, then 4 / 3 = 1 leaves row 1. The rank must lie inside the grid, since it is not checked. */
static void coords_of(const struct grid *g, int rank, int *coords) {
  for (int i = g->ndims - 1; i >= 0; --i) {
    coords[i] = rank % g->dims[i];
    rank /= g->dims[i];
  }
}

/* The rank at coordinates, or MPI_PROC_NULL off a non-periodic edge. */
static int rank_of(const struct grid *g, const long long *coords) {
  long long rank = 0;
  for (int i = 0; i < g->ndims; ++i) {
    long long x = coords[i];
    const long long d = g->dims[i];
    /* C's % keeps the sign of the dividend, so a negative coordinate needs d added before the
       second %: for x = -1 and d = 2, -1 + 2 = 1. A coordinate already in range comes through
       unchanged. */
    if (g->periods[i])
      x = ((x % d) + d) % d;
    else if (x < 0 || x >= d)
      return MPI_PROC_NULL;
    /* The inverse of coords_of: (1, 1) in 2 x 3 gives 0 * 2 + 1 = 1, then 1 * 3 + 1 = 4. Each x is
       now within 0 to d - 1, so the result stays below the number of points. */
    rank = rank * d + x;
  }
  return (int)rank;
}

static MPI_Comm make_grid(const struct grid *g) {
  /* The filler differs from MPI_COMM_NULL, so a surplus rank passes only when the call has really
     stored the null handle. */
  MPI_Comm cart = (MPI_Comm)-5;
  /* g is const, so the call gets writable copies. */
  int dims[kMaxDims], periods[kMaxDims];
  memcpy(dims, g->dims, sizeof dims);
  memcpy(periods, g->periods, sizeof periods);
  /* Reordering is allowed here (the 1), yet the tests take a member's world rank as its grid rank;
     test_grids checks that this holds. */
  MPI_OK(MPI_Cart_create(MPI_COMM_WORLD, g->ndims, dims, periods, 1, &cart));
  /* The members are the first points_of(g) world ranks. The others get MPI_COMM_NULL back, and
     callers must test for it before any query. */
  if (g_rank >= points_of(g)) {
    CHECK(cart == MPI_COMM_NULL, "a surplus rank got a communicator");
    return MPI_COMM_NULL;
  }
  CHECK(cart != MPI_COMM_NULL, "a member got no communicator");
  return cart;
}

/* What a member of the grid sees of it, through every query. */
static void expect_grid(MPI_Comm cart, const struct grid *g, int rank) {
  int size, status, ndims;
  MPI_OK(MPI_Comm_size(cart, &size));
  CHECK(size == points_of(g), "size %d of %d points", size, points_of(g));
  MPI_OK(MPI_Topo_test(cart, &status));
  CHECK(status == MPI_CART, "topology %d", status);
  MPI_OK(MPI_Cartdim_get(cart, &ndims));
  CHECK(ndims == g->ndims, "ndims %d", ndims);
  int dims[kMaxDims], periods[kMaxDims], coords[kMaxDims], want[kMaxDims];
  /* There is room for kMaxDims entries, but only the first ndims are compared, as the rest may be
     unset. */
  MPI_OK(MPI_Cart_get(cart, kMaxDims, dims, periods, coords));
  coords_of(g, rank, want);
  for (int i = 0; i < g->ndims; ++i) {
    /* Periods are compared as truth values, so any nonzero flag counts as periodic. */
    CHECK(dims[i] == g->dims[i] && !periods[i] == !g->periods[i], "dimension %d", i);
    CHECK(coords[i] == want[i], "own coordinate %d: %d, expected %d", i, coords[i], want[i]);
  }
  int nnodes, nedges;
  /* Asking a grid for its graph sizes succeeds and yields MPI_UNDEFINED, unlike the neighbour
     queries, which test_refusals expects to fail on a grid. */
  MPI_OK(MPI_Graphdims_get(cart, &nnodes, &nedges));
  CHECK(nnodes == MPI_UNDEFINED && nedges == MPI_UNDEFINED, "a grid has graph sizes");
}

static void test_grids(void) {
  /* Extents of 1 are included because every step along them wraps or leaves the grid at once. The
     last grid takes in the whole job, so it has no surplus ranks. */
  const struct grid grids[] = {
      {1, {4}, {0}},       {1, {3}, {1}},
      {2, {2, 2}, {1, 0}}, {2, {2, 3}, {1, 0}},
      {2, {3, 2}, {0, 1}}, {3, {2, 2, 2}, {0, 1, 0}},
      {2, {1, 4}, {1, 1}}, {3, {2, 1, 3}, {1, 1, 1}},
      {1, {g_size}, {1}},
  };
  for (size_t k = 0; k < sizeof grids / sizeof grids[0]; ++k) {
    const struct grid *g = &grids[k];
    /* The choice depends on g_size alone, so all ranks skip the same grids and their collective
       calls stay matched. With 4 ranks, the grids of 6 and 8 points are left out. */
    if (points_of(g) > g_size) continue;
    MPI_Comm cart = make_grid(g);
    /* A surplus rank goes straight to the next creation; the free at the end of the loop concerns
       members only. */
    if (cart == MPI_COMM_NULL) continue;
    int rank;
    MPI_OK(MPI_Comm_rank(cart, &rank));
    CHECK(rank == g_rank, "ranks keep their order");
    expect_grid(cart, g, rank);
    for (int r = 0; r < points_of(g); ++r) {
      int coords[kMaxDims], want[kMaxDims], back = -7;
      MPI_OK(MPI_Cart_coords(cart, r, kMaxDims, coords));
      coords_of(g, r, want);
      /* Only ndims entries are compared; the tail of both arrays is uninitialised. */
      CHECK(memcmp(coords, want, g->ndims * sizeof(int)) == 0, "coordinates of %d", r);
      MPI_OK(MPI_Cart_rank(cart, coords, &back));
      CHECK(back == r, "rank of the coordinates of %d: %d", r, back);
      /* The same point one whole turn away and one step off each edge. */
      for (int i = 0; i < g->ndims; ++i) {
        /* Offsets are whole multiples of the extent, from two turns back to two turns on. With
           extent 3 and coordinate 1 they give -5, -2, 1, 4 and 7: in a periodic dimension all are
           rank r again, otherwise all but the middle one are MPI_PROC_NULL. */
        for (int offset = -2 * g->dims[i]; offset <= 2 * g->dims[i]; offset += g->dims[i]) {
          int moved[kMaxDims];
          long long wide[kMaxDims];
          /* The wide copy feeds rank_of, which takes long long coordinates; the int copy goes to
             the library. */
          for (int j = 0; j < g->ndims; ++j) moved[j] = coords[j], wide[j] = coords[j];
          moved[i] += offset;
          wide[i] += offset;
          MPI_OK(MPI_Cart_rank(cart, moved, &back));
          CHECK(back == rank_of(g, wide), "coordinate %d moved by %d: %d", i, offset, back);
        }
      }
    }
    MPI_OK(MPI_Comm_free(&cart));
  }
}

/* The documented cases of a 2 x 3 grid with periods (1, 0). */
static void test_wrapped_ranks(void) {
  /* The grid has six points, so smaller jobs cannot hold it. */
  if (g_size < 6) return;
  const struct grid g = {2, {2, 3}, {1, 0}};
  MPI_Comm cart = make_grid(&g);
  if (cart == MPI_COMM_NULL) return;
  /* Rows wrap modulo 2 and columns do not. (-1, 2) becomes (1, 2), rank 1 * 3 + 2 = 5; INT_MIN is
     even and lands in row 0, INT_MAX is odd and lands in row 1. Columns 3 and -1 are off the edge. */
  const struct {
    int coords[2];
    int rank;
  } cases[] = {{{-1, 2}, 5},     {{0, 3}, MPI_PROC_NULL},  {{2, 0}, 0},
               {{-3, 1}, 4},     {{1, -1}, MPI_PROC_NULL}, {{INT_MIN, 1}, 1},
               {{INT_MAX, 2}, 5}};
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    int rank = -7;
    MPI_OK(MPI_Cart_rank(cart, (int *)cases[k].coords, &rank));
    CHECK(rank == cases[k].rank, "case %d: rank %d", (int)k, rank);
  }
  int coords[2];
  MPI_OK(MPI_Cart_coords(cart, 4, 2, coords));
  CHECK(coords[0] == 1 && coords[1] == 1, "rank 4 is at (1, 1)");
  MPI_OK(MPI_Comm_free(&cart));
}

static void test_shifts(void) {
  const struct grid grids[] = {
      {1, {4}, {0}},
      {1, {4}, {1}},
      {2, {2, 3}, {1, 0}},
      {2, {2, 2}, {0, 1}},
      {3, {2, 2, 2}, {1, 0, 1}},
      {1, {g_size}, {1}},
      {1, {g_size}, {0}},
  };
  /* 7 and -3 go past small extents, and 0 must name the rank itself on both sides. INT_MIN + 1 is
     the lowest displacement whose negation still fits an int, which matters because the source
     lies at minus the displacement. */
  const int disps[] = {1, -1, 2, -3, 0, 7, INT_MAX, INT_MIN + 1};
  for (size_t k = 0; k < sizeof grids / sizeof grids[0]; ++k) {
    const struct grid *g = &grids[k];
    if (points_of(g) > g_size) continue;
    MPI_Comm cart = make_grid(g);
    if (cart == MPI_COMM_NULL) continue;
    int own[kMaxDims];
    coords_of(g, g_rank, own);
    for (int dir = 0; dir < g->ndims; ++dir)
      for (size_t d = 0; d < sizeof disps / sizeof disps[0]; ++d) {
        int source = -7, dest = -7;
        MPI_OK(MPI_Cart_shift(cart, dir, disps[d], &source, &dest));
        long long at[kMaxDims];
        for (int i = 0; i < g->ndims; ++i) at[i] = own[i];
        /* Widened before the addition, since 3 + INT_MAX would overflow an int. On a periodic ring
           of 4, rank 1 with displacement 7 has destination 8 % 4 = 0 and source -6, which wraps to
           2. */
        at[dir] = (long long)own[dir] + disps[d];
        const int want_dest = rank_of(g, at);
        /* Starts again from own[dir], because at[dir] already holds the destination's coordinate. */
        at[dir] = (long long)own[dir] - disps[d];
        const int want_source = rank_of(g, at);
        CHECK(dest == want_dest && source == want_source,
              "grid %d direction %d disp %d: source %d dest %d, expected %d %d", (int)k, dir,
              disps[d], source, dest, want_source, want_dest);
      }
    /* The shifts left the grid as it was. */
    expect_grid(cart, g, g_rank);
    MPI_OK(MPI_Comm_free(&cart));
  }
  /* The documented ring of 4. */
  const struct grid ring = {1, {4}, {0}};
  MPI_Comm cart = make_grid(&ring);
  if (cart != MPI_COMM_NULL) {
    int source, dest;
    MPI_OK(MPI_Cart_shift(cart, 0, 1, &source, &dest));
    /* Only the two ends of the open ring lack a neighbour; the ranks between were covered by the
       loop above. */
    if (g_rank == 0) CHECK(source == MPI_PROC_NULL && dest == 1, "rank 0: %d %d", source, dest);
    if (g_rank == 3) CHECK(source == 2 && dest == MPI_PROC_NULL, "rank 3: %d %d", source, dest);
    MPI_OK(MPI_Comm_free(&cart));
  }
}

static void test_subgrids(void) {
  const struct {
    struct grid g;
    int remain[kMaxDims];
  } cases[] = {
      {{2, {2, 3}, {1, 0}}, {0, 1}},          {{2, {2, 3}, {1, 0}}, {1, 0}},
      {{2, {2, 2}, {0, 1}}, {1, 1}},          {{3, {2, 2, 2}, {1, 0, 1}}, {1, 0, 1}},
      {{3, {2, 2, 2}, {1, 0, 1}}, {0, 1, 0}}, {{2, {2, 2}, {1, 1}}, {0, 0}},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const struct grid *g = &cases[k].g;
    if (points_of(g) > g_size) continue;
    MPI_Comm cart = make_grid(g);
    if (cart == MPI_COMM_NULL) continue;
    int own[kMaxDims];
    coords_of(g, g_rank, own);
    /* The sub-grid: the kept dimensions in order; its rank numbers the kept coordinates. */
    struct grid sub = {0, {0}, {0}};
    int sub_coords[kMaxDims];
    /* Example: rank 5 of 2 x 2 x 2 is at (1, 0, 1). Keeping dimensions 0 and 2 gives a 2 x 2
       sub-grid with coordinates (1, 1), so its rank there is 3. */
    for (int i = 0; i < g->ndims; ++i)
      if (cases[k].remain[i]) {
        sub.dims[sub.ndims] = g->dims[i];
        sub.periods[sub.ndims] = g->periods[i];
        sub_coords[sub.ndims++] = own[i];
      }
    int remain[kMaxDims];
    memcpy(remain, cases[k].remain, sizeof remain);
    MPI_Comm part = MPI_COMM_NULL;
    MPI_OK(MPI_Cart_sub(cart, remain, &part));
    CHECK(part != MPI_COMM_NULL, "case %d: no sub-grid", (int)k);
    int rank, size, status;
    MPI_OK(MPI_Comm_rank(part, &rank));
    MPI_OK(MPI_Comm_size(part, &size));
    /* With every dimension dropped there is no grid left to model, so only the size, the rank and
       the absence of a topology are checked. */
    if (sub.ndims == 0) {
      MPI_OK(MPI_Topo_test(part, &status));
      CHECK(size == 1 && rank == 0 && status == MPI_UNDEFINED, "nothing kept: a copy of self");
    } else {
      long long wide[kMaxDims];
      for (int i = 0; i < sub.ndims; ++i) wide[i] = sub_coords[i];
      CHECK(rank == rank_of(&sub, wide), "case %d: rank %d", (int)k, rank);
      expect_grid(part, &sub, rank);
      /* The members are the ranks that share the dropped coordinates. */
      int mine = 0, total = 0;
      /* Numbers the dropped coordinates row-major, giving one value per sub-grid. In 2 x 3 with
         the columns kept, rank 4 at (1, 1) gets 1; when nothing is dropped it is 0 everywhere. */
      for (int i = 0; i < g->ndims; ++i)
        if (!cases[k].remain[i]) mine = mine * g->dims[i] + own[i];
      MPI_OK(MPI_Allreduce(&mine, &total, 1, MPI_INT, MPI_SUM, part));
      /* Every member compares the same total with its own value times the size, so all of them
         pass only if their values are equal. For row 1 of the 2 x 3 grid, 1 + 1 + 1 = 1 * 3. */
      CHECK(total == mine * size, "case %d: members of other colours", (int)k);
    }
    MPI_OK(MPI_Comm_free(&part));
    MPI_OK(MPI_Comm_free(&cart));
  }
}

/* index holds running totals of neighbour counts, and edges the neighbour lists end to end. No
   reordering is asked for, so node i is world rank i, and ranks from nnodes on must get
   MPI_COMM_NULL. */
static MPI_Comm make_graph(int nnodes, int *index, int *edges) {
  MPI_Comm graph = (MPI_Comm)-5;
  MPI_OK(MPI_Graph_create(MPI_COMM_WORLD, nnodes, index, edges, 0, &graph));
  CHECK((graph == MPI_COMM_NULL) == (g_rank >= nnodes), "graph membership");
  return graph;
}

static void test_graphs(void) {
  /* The documented graph of 4 nodes. */
  int index[] = {2, 3, 4, 6}, edges[] = {1, 3, 0, 3, 0, 2};
  MPI_Comm graph = make_graph(4, index, edges);
  if (graph != MPI_COMM_NULL) {
    int status, nnodes, nedges, ndims, count, got[8];
    MPI_OK(MPI_Topo_test(graph, &status));
    CHECK(status == MPI_GRAPH, "topology %d", status);
    MPI_OK(MPI_Graphdims_get(graph, &nnodes, &nedges));
    CHECK(nnodes == 4 && nedges == 6, "sizes %d %d", nnodes, nedges);
    MPI_OK(MPI_Cartdim_get(graph, &ndims));
    CHECK(ndims == MPI_UNDEFINED, "a graph has dimensions");
    /* Where each node's list starts in edges: the index entry of the node before, or 0 for node 0.
       Node 3 starts at 4 and ends at 6, so its neighbours are 0 and 2. */
    const int first[] = {0, 2, 3, 4};
    for (int node = 0; node < 4; ++node) {
      MPI_OK(MPI_Graph_neighbors_count(graph, node, &count));
      CHECK(count == index[node] - first[node], "node %d: %d neighbours", node, count);
      /* The filler shows a write past the list: got[count] must still be -7 after the call. */
      for (int i = 0; i < 8; ++i) got[i] = -7;
      MPI_OK(MPI_Graph_neighbors(graph, node, 8, got));
      CHECK(memcmp(got, edges + first[node], count * sizeof(int)) == 0 && got[count] == -7,
            "node %d: neighbours", node);
    }
    for (int i = 0; i < 8; ++i) got[i] = -7;
    /* Node 3 has two neighbours but there is room for one, so the second slot must stay as it was. */
    MPI_OK(MPI_Graph_neighbors(graph, 3, 1, got));
    CHECK(got[0] == 0 && got[1] == -7, "one neighbour of node 3 written");
    int index_out[8], edges_out[8];
    for (int i = 0; i < 8; ++i) index_out[i] = edges_out[i] = -7;
    /* The two limits act separately: 3 cuts the four index entries short, while 8 leaves room for
       all six edges. */
    MPI_OK(MPI_Graph_get(graph, 3, 8, index_out, edges_out));
    CHECK(memcmp(index_out, index, 3 * sizeof(int)) == 0 && index_out[3] == -7, "index");
    CHECK(memcmp(edges_out, edges, sizeof edges) == 0 && edges_out[6] == -7, "edges");
    MPI_OK(MPI_Comm_free(&graph));
  }
  /* A ring over every rank: node i's neighbours are i - 1 and i + 1. */
  int ring_index[kMaxRanks], ring_edges[2 * kMaxRanks];
  /* For 4 ranks, node 0 gets index 2 and edges 3, 1. Adding g_size before the modulo keeps node
     0's left neighbour from being negative. */
  for (int i = 0; i < g_size; ++i) {
    ring_index[i] = 2 * (i + 1);
    ring_edges[2 * i] = (i + g_size - 1) % g_size;
    ring_edges[2 * i + 1] = (i + 1) % g_size;
  }
  /* Every rank is a node of this graph, so no rank needs a test for MPI_COMM_NULL. */
  graph = make_graph(g_size, ring_index, ring_edges);
  int got[2], rank;
  MPI_OK(MPI_Comm_rank(graph, &rank));
  MPI_OK(MPI_Graph_neighbors(graph, rank, 2, got));
  CHECK(got[0] == (g_rank + g_size - 1) % g_size && got[1] == (g_rank + 1) % g_size, "ring");
  /* Each rank sends its rank to both neighbours and hears from both. */
  int heard[2] = {-1, -1};
  MPI_Status status;
  /* Tag 1 travels towards the higher neighbour and tag 2 back. The combined send and receive keeps
     the ring from deadlocking when all ranks send at once. */
  MPI_OK(
      MPI_Sendrecv(&rank, 1, MPI_INT, got[1], 1, &heard[0], 1, MPI_INT, got[0], 1, graph, &status));
  MPI_OK(
      MPI_Sendrecv(&rank, 1, MPI_INT, got[0], 2, &heard[1], 1, MPI_INT, got[1], 2, graph, &status));
  CHECK(heard[0] == got[0] && heard[1] == got[1], "heard %d %d", heard[0], heard[1]);
  MPI_OK(MPI_Comm_free(&graph));
}

/* A duplicate's topology is its own: equal to its source's, and still there when the
   source has gone. */
static void test_duplicates(void) {
  const struct grid g = {2, {2, 2}, {1, 0}};
  MPI_Comm cart = make_grid(&g);
  if (cart != MPI_COMM_NULL) {
    MPI_Comm copy = MPI_COMM_NULL, copy_of_copy = MPI_COMM_NULL;
    MPI_OK(MPI_Comm_dup(cart, &copy));
    /* Freed before the copy is queried, so the answers cannot come from the source's record. */
    MPI_OK(MPI_Comm_free(&cart));
    expect_grid(copy, &g, g_rank);
    MPI_OK(MPI_Comm_dup(copy, &copy_of_copy));
    int source, dest;
    MPI_OK(MPI_Cart_shift(copy, 0, 1, &source, &dest));
    /* One step along dimension 0 is two ranks, and with extent 2 both directions meet at the same
       one: rank 1 finds 3 either way. */
    CHECK(dest == (g_rank + 2) % 4 && source == dest, "shift on the copy: %d %d", source, dest);
    MPI_OK(MPI_Comm_free(&copy));
    /* The second copy was made from a copy, and is checked after both of its forerunners are gone. */
    expect_grid(copy_of_copy, &g, g_rank);
    MPI_OK(MPI_Comm_free(&copy_of_copy));
  }
  /* A one-way ring: each node lists just its successor, so node 2 has neighbour 0. */
  int index[] = {1, 2, 3}, edges[] = {1, 2, 0};
  MPI_Comm graph = make_graph(3, index, edges);
  if (graph != MPI_COMM_NULL) {
    MPI_Comm copy = MPI_COMM_NULL;
    MPI_OK(MPI_Comm_dup(graph, &copy));
    MPI_OK(MPI_Comm_free(&graph));
    int status, neighbour = -7;
    MPI_OK(MPI_Topo_test(copy, &status));
    MPI_OK(MPI_Graph_neighbors(copy, g_rank, 1, &neighbour));
    CHECK(status == MPI_GRAPH && neighbour == (g_rank + 1) % 3, "graph copy");
    MPI_OK(MPI_Comm_free(&copy));
  }
  /* Without a topology, nothing is copied. */
  MPI_Comm plain = MPI_COMM_NULL;
  int status = -7;
  MPI_OK(MPI_Comm_dup(MPI_COMM_WORLD, &plain));
  MPI_OK(MPI_Topo_test(plain, &status));
  CHECK(status == MPI_UNDEFINED, "a plain copy has a topology");
  MPI_OK(MPI_Comm_free(&plain));
}

/* A creation that every rank refuses alike: the class (and text when given), no
   communicator, and the ranks still in step. */
static void expect_refused(int code, MPI_Comm made, int cls, const char *text, const char *what) {
  CHECK(error_class(code) == cls, "%s: class %d", what, error_class(code));
  /* A NULL text means that only the class is checked. */
  CHECK(text == NULL || error_is(code, text), "%s: message", what);
  CHECK(made == (MPI_Comm)-5 || made == MPI_COMM_NULL, "%s: a communicator was made", what);
  /* The barrier takes in the whole job, so every rank must come through here for each refused
     call. */
  MPI_OK(MPI_Barrier(MPI_COMM_WORLD));
}

static void test_refusals(void) {
  /* Each entry breaks one rule for 3 nodes, or has no nodes at all. In the expected messages the
     upper bound is excluded: node 3 is refused because nodes run from 0 to 2. */
  const struct {
    int nnodes;
    int index[4];
    int edges[6];
    int cls;
    const char *text;
  } graphs[] = {
      {3, {1, 0, 2}, {1, 0, 0}, MPI_ERR_ARG, NULL},  /* index falls */
      {3, {-1, 1, 2}, {1, 0, 0}, MPI_ERR_ARG, NULL}, /* index below 0 */
      {3, {1, 2, 3}, {1, 3, 0}, MPI_ERR_TOPOLOGY, "edges[1] = 3 is not between 0 and 3"},
      {3, {1, 2, 3}, {1, 2, -1}, MPI_ERR_TOPOLOGY, "edges[2] = -1 is not between 0 and 3"},
      {0, {0}, {0}, MPI_ERR_ARG, NULL},
  };
  for (size_t k = 0; k < sizeof graphs / sizeof graphs[0]; ++k) {
    MPI_Comm made = (MPI_Comm)-5;
    int index[4], edges[6];
    memcpy(index, graphs[k].index, sizeof index);
    memcpy(edges, graphs[k].edges, sizeof edges);
    const int code = MPI_Graph_create(MPI_COMM_WORLD, graphs[k].nnodes, index, edges, 0, &made);
    expect_refused(code, made, graphs[k].cls, graphs[k].text, "graph");
  }
  /* A graph of more nodes than ranks. */
  int big_index[kMaxRanks + 1];
  /* All index entries are 0, so no edge should be needed; the array has one element because C has
     no empty arrays. */
  int no_edges[1] = {0};
  /* The loop runs to g_size inclusive, one node more than there are ranks, which is why big_index
     has kMaxRanks + 1 entries. */
  for (int i = 0; i <= g_size; ++i) big_index[i] = 0;
  MPI_Comm made = (MPI_Comm)-5;
  char text[MPI_MAX_ERROR_STRING];
  snprintf(text, sizeof text, "Topology size %d is greater than communicator size %d", g_size + 1,
           g_size);
  int code = MPI_Graph_create(MPI_COMM_WORLD, g_size + 1, big_index, no_edges, 0, &made);
  expect_refused(code, made, MPI_ERR_TOPOLOGY, text, "graph too big");

  /* Grids that do not fit, and extents that are no extents. */
  const struct {
    /* The class depends on the fault: a negative extent or zero dimensions give MPI_ERR_DIMS, a
       zero extent or too many points MPI_ERR_TOPOLOGY. 65536 cubed is 2^48, whose low 32 bits are
       0, so a wrapped product would look tiny. */
    int ndims;
    int dims[3];
    int cls;
  } grids[] = {
      {2, {g_size, 2}, MPI_ERR_TOPOLOGY},
      {3, {65536, 65536, 65536}, MPI_ERR_TOPOLOGY}, /* a product past 2^32 */
      {2, {-2, 2}, MPI_ERR_DIMS},
      {2, {2, 0}, MPI_ERR_TOPOLOGY},
      {0, {1}, MPI_ERR_DIMS},
  };
  for (size_t k = 0; k < sizeof grids / sizeof grids[0]; ++k) {
    int dims[3], periods[3] = {0, 0, 0};
    memcpy(dims, grids[k].dims, sizeof dims);
    made = (MPI_Comm)-5;
    code = MPI_Cart_create(MPI_COMM_WORLD, grids[k].ndims, dims, periods, 0, &made);
    expect_refused(code, made, grids[k].cls, NULL, "grid");
  }
  int dims[3] = {65536, 65536, 65536}, newrank = -7;
  code = MPI_Cart_map(MPI_COMM_WORLD, 3, dims, NULL, &newrank);
  /* The expected text names INT_MAX as the size, so a product too large for an int is reported as
     that limit. newrank must keep its filler. */
  snprintf(text, sizeof text, "Topology size %d is greater than communicator size %d", INT_MAX,
           g_size);
  CHECK(error_is(code, text) && newrank == -7, "map of a product past 2^32");
  int small[2] = {2, 2};
  MPI_OK(MPI_Cart_map(MPI_COMM_WORLD, 2, small, NULL, &newrank));
  /* Mapping makes no communicator; it only tells each rank its place, and ranks beyond the four
     points get MPI_UNDEFINED. */
  CHECK(newrank == (g_rank < 4 ? g_rank : MPI_UNDEFINED), "map rank %d", newrank);

  /* Queries of the wrong kind, or of a communicator without a topology. */
  int coords[2], source, dest, neighbours[2], count;
  CHECK(error_class(MPI_Cart_get(MPI_COMM_WORLD, 2, coords, coords, coords)) == MPI_ERR_TOPOLOGY,
        "Cart_get without a grid");
  CHECK(error_class(MPI_Cart_shift(MPI_COMM_WORLD, 0, 1, &source, &dest)) == MPI_ERR_TOPOLOGY,
        "Cart_shift without a grid");
  CHECK(error_class(MPI_Graph_neighbors(MPI_COMM_WORLD, 0, 2, neighbours)) == MPI_ERR_TOPOLOGY,
        "Graph_neighbors without a graph");
  const struct grid g = {2, {2, 2}, {0, 0}};
  /* A new communicator inherits its parent's error handler, so this grid hands codes back because
     main switched the world's handler first. */
  MPI_Comm cart = make_grid(&g);
  if (cart != MPI_COMM_NULL) {
    CHECK(error_class(MPI_Graph_neighbors_count(cart, 0, &count)) == MPI_ERR_TOPOLOGY,
          "a grid is no graph");
    /* A grid of two dimensions has directions 0 and 1, and its four points have ranks 0 to 3; both
       calls ask for the first value past the end. */
    CHECK(error_class(MPI_Cart_shift(cart, 2, 1, &source, &dest)) == MPI_ERR_ARG,
          "direction past the grid");
    CHECK(error_class(MPI_Cart_coords(cart, 4, 2, coords)) == MPI_ERR_RANK, "rank past the grid");
    MPI_OK(MPI_Comm_free(&cart));
  }

  /* A value under the topology keyval (the first handle the library hands out) that is no
     live topology record is refused by the queries and left alone by the delete. */
  struct {
    /* The two rounds below each spoil one field: first a valid type with the cookie one too high,
       then the cookie 0x0102beaf with type 7. */
    int type;
    unsigned cookie;
    int nnodes, ndims;
    int *arrays[3];
  } fake = {MPI_CART, 0x0102beaf + 1, 1, 1, {NULL, NULL, NULL}};
  MPI_Comm plain = MPI_COMM_NULL;
  MPI_OK(MPI_Comm_dup(MPI_COMM_WORLD, &plain));
  /* The attribute holds the address, not a copy, so later changes to fake are seen through plain,
     and fake must outlive it. */
  MPI_OK(MPI_Attr_put(plain, 128, &fake));
  int status = -7, ndims = -7;
  /* The refused query must also leave status at its filler. */
  CHECK(error_class(MPI_Topo_test(plain, &status)) == MPI_ERR_TOPOLOGY && status == -7,
        "a freed grid record was taken for a topology");
  CHECK(error_class(MPI_Cartdim_get(plain, &ndims)) == MPI_ERR_TOPOLOGY, "Cartdim_get");
  fake.type = 7;
  fake.cookie = 0x0102beaf;
  CHECK(error_class(MPI_Cart_get(plain, 1, coords, coords, coords)) == MPI_ERR_TOPOLOGY,
        "a record of no known type was taken for a grid");
  MPI_Comm copy = MPI_COMM_NULL;
  /* Duplication itself must succeed; the foreign value is simply not carried over, so the copy has
     no topology. */
  MPI_OK(MPI_Comm_dup(plain, &copy));
  MPI_OK(MPI_Topo_test(copy, &status));
  CHECK(status == MPI_UNDEFINED, "a foreign value was copied as a topology");
  MPI_OK(MPI_Comm_free(&copy));
  MPI_OK(MPI_Comm_free(&plain));
  /* Read after plain is freed, when the attribute's delete has run. */
  CHECK(fake.cookie == 0x0102beaf && fake.type == 7, "the delete touched a foreign value");
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &g_size);
  /* The lower bound matters as well: the ring and the graph of 4 nodes are created without a test
     of the job's size. */
  CHECK(g_size >= 4 && g_size <= kMaxRanks, "4 to %d ranks", kMaxRanks);
  test_grids();
  test_wrapped_ranks();
  test_shifts();
  test_subgrids();
  test_graphs();
  test_duplicates();
  /* Switched only now: until here the default handler aborts the job on an unexpected error, while
     the refusals need codes to inspect. */
  MPI_OK(MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN));
  test_refusals();
  MPI_Finalize();
  return 0;
}
