/* Strided ping-pong bandwidth. The message is one block of columns of a matrix of doubles:
   MPI_Type_vector(rows, 16, 32, MPI_DOUBLE), blocks of 16 doubles with a stride of twice the
   block, so both ends move data with gaps (the library packs and unpacks it). Rank 0 sends
   one element of that type, rank 1 receives it into the same layout and sends it back from
   there. VALUE is the payload (the data bytes, without the gaps) over half the round trip, in
   MB/s. Payloads 1 KiB to 4 MiB.

   Check: the first data byte carries each message's stamp, checked by rank 0 on each reply
   with tag and source; after the timed round trips both ranks gather the data of the last
   message they received and check its pattern in full. */
#include <stdlib.h>
#include <string.h>

#include "sweep.h"

enum { kTagCycle = 1000, kBlockDoubles = 16, kBlockBytes = kBlockDoubles * (int)sizeof(double) };

/* The layout of a payload of n bytes: rows blocks, each followed by a gap of its size. */
static size_t layout_bytes(size_t rows) { return rows ? (2 * rows - 1) * kBlockBytes : 1; }

static void scatter(unsigned char *layout, const unsigned char *packed, size_t rows) {
  for (size_t r = 0; r < rows; ++r)
    memcpy(layout + 2 * r * kBlockBytes, packed + r * kBlockBytes, kBlockBytes);
}

static void gather(unsigned char *packed, const unsigned char *layout, size_t rows) {
  for (size_t r = 0; r < rows; ++r)
    memcpy(packed + r * kBlockBytes, layout + 2 * r * kBlockBytes, kBlockBytes);
}

static double round_trips(const BenchContext *ctx, unsigned char *out, unsigned char *in, size_t n,
                          long first, long count) {
  const size_t rows = n / kBlockBytes;
  MPI_Datatype column_block;
  BENCH_CALL(
      ctx, MPI_Type_vector((int)rows, kBlockDoubles, 2 * kBlockDoubles, MPI_DOUBLE, &column_block));
  BENCH_CALL(ctx, MPI_Type_commit(&column_block));
  unsigned char *send = bench_alloc(ctx, layout_bytes(rows));
  unsigned char *recv = bench_alloc(ctx, layout_bytes(rows));
  memset(send, 0x5A, layout_bytes(rows));
  memset(recv, 0, layout_bytes(rows));
  scatter(send, out, rows);
  MPI_Status status;
  double start = MPI_Wtime();
  for (long m = first; m < first + count; ++m) {
    if (ctx->rank == 0) {
      int tag = (int)(m % kTagCycle);
      send[0] = bench_stamp(m);
      BENCH_CALL(ctx, MPI_Send(send, 1, column_block, 1, tag, MPI_COMM_WORLD));
      BENCH_CALL(ctx, MPI_Recv(recv, 1, column_block, 1, MPI_ANY_TAG, MPI_COMM_WORLD, &status));
      if (status.MPI_TAG != tag || status.MPI_SOURCE != 1 || recv[0] != send[0]) {
        bench_fail(ctx, "reply %ld of %zu bytes: tag %d source %d stamp %u, expected %d 1 %u", m, n,
                   status.MPI_TAG, status.MPI_SOURCE, (unsigned)recv[0], tag, (unsigned)send[0]);
      }
    } else if (ctx->rank == 1) {
      BENCH_CALL(ctx, MPI_Recv(recv, 1, column_block, 0, MPI_ANY_TAG, MPI_COMM_WORLD, &status));
      BENCH_CALL(ctx, MPI_Send(recv, 1, column_block, 0, status.MPI_TAG, MPI_COMM_WORLD));
    }
  }
  double seconds = MPI_Wtime() - start;
  gather(in, recv, rows);
  free(send);
  free(recv);
  BENCH_CALL(ctx, MPI_Type_free(&column_block));
  return seconds;
}

static long one_message(size_t n) {
  (void)n;
  return 1;
}

static double payload_mb_per_second(size_t n, long messages, double seconds) {
  return (double)n / (seconds / (double)messages / 2) / 1e6;
}

int main(int argc, char **argv) {
  const BenchSweep sweep = {
      .title = "strided ping-pong bandwidth, a column block of doubles, stride twice the block",
      .unit = "MB/s",
      .value_column = "payload_MB_per_s",
      .first_bytes = 1024,
      .max_bytes = 4 << 20,
      .settle_iterations = 200,
      .warm_up_small = 100,
      .warm_up_large = 10,
      .min_iterations = 10,
      .max_iterations = 1000 * 1000,
      .messages_per_iteration = one_message,
      .run = round_trips,
      .value = payload_mb_per_second,
      .rank0_receives = 1,
  };
  return bench_sweep(&argc, &argv, &sweep);
}
