/* A 2-D periodic stencil over the grid MPI_Dims_create proposes for the job: each rank holds
   a tile of the global field with a halo, exchanges its edges with the four neighbours that
   MPI_Cart_shift names, and updates every cell from itself and its four neighbours. After
   the steps, every rank checks every cell of its tile against the same field computed whole
   on one process. */
#include <string.h>

#include "check.h"

int g_rank;

enum { kTile = 5, kSteps = 6, kMaxSide = 16 * kTile, kModulus = 1000003 };

/* The whole field as the stencil leaves it, computed on one process. */
static void reference(int rows, int cols, int field[kMaxSide][kMaxSide]) {
  static int next[kMaxSide][kMaxSide];
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) field[r][c] = (r * 131 + c * 17 + 3) % 101;
  for (int step = 0; step < kSteps; ++step) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        next[r][c] =
            (2 * field[r][c] + field[(r + rows - 1) % rows][c] + 3 * field[(r + 1) % rows][c] +
             5 * field[r][(c + cols - 1) % cols] + 7 * field[r][(c + 1) % cols]) %
            kModulus;
    memcpy(field, next, sizeof next);
  }
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int size;
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  CHECK(size <= 16, "at most 16 ranks");
  int dims[2] = {0, 0}, periods[2] = {1, 1};
  MPI_OK(MPI_Dims_create(size, 2, dims));
  MPI_Comm grid;
  MPI_OK(MPI_Cart_create(MPI_COMM_WORLD, 2, dims, periods, 0, &grid));
  int rank, coords[2];
  MPI_OK(MPI_Comm_rank(grid, &rank));
  MPI_OK(MPI_Cart_coords(grid, rank, 2, coords));
  int up, down, left, right;
  MPI_OK(MPI_Cart_shift(grid, 0, 1, &up, &down));
  MPI_OK(MPI_Cart_shift(grid, 1, 1, &left, &right));
  const int rows = dims[0] * kTile, cols = dims[1] * kTile;
  const int row0 = coords[0] * kTile, col0 = coords[1] * kTile;

  /* The tile with a halo of one cell on each side. */
  int tile[kTile + 2][kTile + 2], next[kTile + 2][kTile + 2];
  for (int r = 1; r <= kTile; ++r)
    for (int c = 1; c <= kTile; ++c)
      tile[r][c] = ((row0 + r - 1) * 131 + (col0 + c - 1) * 17 + 3) % 101;
  /* Each message's tag names the way it travels, so that a neighbour that is both up and
     down (or left and right) cannot mix them. */
  enum { kDown = 1, kUp, kRight, kLeft };
  for (int step = 0; step < kSteps; ++step) {
    MPI_Status status;
    int out[kTile], in[kTile];
    /* The last row goes down, the first row arrives from above; and so on round. */
    MPI_OK(MPI_Sendrecv(&tile[kTile][1], kTile, MPI_INT, down, kDown, &tile[0][1], kTile, MPI_INT,
                        up, kDown, grid, &status));
    CHECK(status.MPI_SOURCE == up, "row from %d, expected %d", status.MPI_SOURCE, up);
    MPI_OK(MPI_Sendrecv(&tile[1][1], kTile, MPI_INT, up, kUp, &tile[kTile + 1][1], kTile, MPI_INT,
                        down, kUp, grid, &status));
    for (int r = 0; r < kTile; ++r) out[r] = tile[r + 1][kTile];
    MPI_OK(MPI_Sendrecv(out, kTile, MPI_INT, right, kRight, in, kTile, MPI_INT, left, kRight, grid,
                        &status));
    CHECK(status.MPI_SOURCE == left, "column from %d, expected %d", status.MPI_SOURCE, left);
    for (int r = 0; r < kTile; ++r) tile[r + 1][0] = in[r];
    for (int r = 0; r < kTile; ++r) out[r] = tile[r + 1][1];
    MPI_OK(MPI_Sendrecv(out, kTile, MPI_INT, left, kLeft, in, kTile, MPI_INT, right, kLeft, grid,
                        &status));
    for (int r = 0; r < kTile; ++r) tile[r + 1][kTile + 1] = in[r];
    for (int r = 1; r <= kTile; ++r)
      for (int c = 1; c <= kTile; ++c)
        next[r][c] = (2 * tile[r][c] + tile[r - 1][c] + 3 * tile[r + 1][c] + 5 * tile[r][c - 1] +
                      7 * tile[r][c + 1]) %
                     kModulus;
    for (int r = 1; r <= kTile; ++r)
      for (int c = 1; c <= kTile; ++c) tile[r][c] = next[r][c];
  }

  static int field[kMaxSide][kMaxSide];
  reference(rows, cols, field);
  for (int r = 1; r <= kTile; ++r)
    for (int c = 1; c <= kTile; ++c)
      CHECK(tile[r][c] == field[row0 + r - 1][col0 + c - 1], "cell (%d, %d): %d, expected %d",
            row0 + r - 1, col0 + c - 1, tile[r][c], field[row0 + r - 1][col0 + c - 1]);
  MPI_OK(MPI_Comm_free(&grid));
  MPI_Finalize();
  return 0;
}
