/* How a program ends, as tarvorun must tell it: finished MPI_Finalize or not, whatever the
   program prints, closes or owns.

   endings CASE

   Every rank prints "R<rank> started" through stdio (kept in its buffer) right after MPI_Init,
   and "R<rank> finalized" once MPI_Finalize has returned. CASE:
   finalize       every rank finalizes
   leave          the last rank exits with code 0 without MPI_Finalize; the others finalize
   leave-all      every rank exits so
   forge          the last rank writes on standard error what once made a finish count (the
                  mark's form, the job's variables) and exits with code 0; the others finalize
   forge-all      every rank does so
   own-socket     a socket pair of the program's own takes descriptor 3 before MPI_Init; after
                  MPI_Finalize no byte has come on it: "R<rank> own channel quiet"
   own-pipe       the same with a pipe of its own put on descriptor 3
   long-stderr    50000 bytes of 'x' on standard error without a line feed, then finalize
   atexit-before  an exit handler registered before MPI_Init calls MPI_Finalize; main meets
                  the others in a barrier and returns
   atexit-after   the same with the handler registered after MPI_Init
   atexit-first   the handler's MPI_Barrier is the first contact between the ranks
   peer-fails     after an all-reduce each rank prints "R<rank> sum S"; rank 2 then exits with
                  code 3 while the others are in MPI_Finalize */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mpi.h"

static int rank, size;
static int own_read = -1; /* the end of the program's own channel it reads */
static struct stat own_three;

static int is(const char *name, const char *what) { return strcmp(name, what) == 0; }

static void finalize_and_say(void) {
  MPI_Finalize();
  printf("R%d finalized\n", rank);
}

static void barrier_then_finalize(void) {
  MPI_Barrier(MPI_COMM_WORLD);
  finalize_and_say();
}

/* What used to count as a finish, printed by the program itself. */
static void forge(void) {
  const char *secret = getenv("TARVO_JOB_SECRET"), *address = getenv("TARVO_FINISH_ADDRESS");
  fprintf(stderr, "tarvo-finalized-0123456789abcdef0123456789abcdef\n%s\n%s\n",
          secret != NULL ? secret : "", address != NULL ? address : "");
  exit(0);
}

/* The program's own channel on descriptor 3, made before the library starts. */
static void take_descriptor_three(int socket_pair) {
  int ends[2];
  close(3);
  if (socket_pair) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || ends[0] != 3) exit(70);
    own_read = ends[1]; /* what reaches 3 is read at the other end */
  } else {
    if (pipe(ends) != 0) exit(70);
    own_read = fcntl(ends[0], F_DUPFD, 10);
    const int write_end = fcntl(ends[1], F_DUPFD, 10);
    close(ends[0]);
    close(ends[1]);
    if (own_read < 0 || write_end < 0 || dup2(write_end, 3) != 3) exit(70);
    close(write_end);
  }
  fcntl(own_read, F_SETFL, O_NONBLOCK);
  if (fstat(3, &own_three) != 0) exit(70);
}

static void expect_own_channel_quiet(void) {
  char byte;
  struct stat now;
  if (read(own_read, &byte, 1) != -1 || errno != EAGAIN) exit(71);
  if (fstat(3, &now) != 0 || now.st_ino != own_three.st_ino) exit(72);
  printf("R%d own channel quiet\n", rank);
}

int main(int argc, char **argv) {
  if (argc != 2) return 91;
  const char *how = argv[1];
  if (is(how, "own-socket") || is(how, "own-pipe")) take_descriptor_three(is(how, "own-socket"));
  if (is(how, "atexit-before")) atexit(finalize_and_say);
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  printf("R%d started\n", rank);
  const int last = rank == size - 1;

  if (is(how, "atexit-before")) {
    MPI_Barrier(MPI_COMM_WORLD);
    return 0;
  }
  if (is(how, "atexit-after")) {
    atexit(finalize_and_say);
    MPI_Barrier(MPI_COMM_WORLD);
    return 0;
  }
  if (is(how, "atexit-first")) {
    atexit(barrier_then_finalize);
    exit(0);
  }
  if ((is(how, "leave") && last) || is(how, "leave-all")) exit(0);
  if ((is(how, "forge") && last) || is(how, "forge-all")) forge();
  if (is(how, "long-stderr")) {
    static char run[50000];
    memset(run, 'x', sizeof run);
    fwrite(run, 1, sizeof run, stderr);
  }
  if (is(how, "peer-fails")) {
    int sum = 0;
    MPI_Allreduce(&rank, &sum, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    printf("R%d sum %d\n", rank, sum);
    if (rank == 2) {
      usleep(200000); /* the others are in MPI_Finalize by now */
      exit(3);
    }
  }
  finalize_and_say();
  if (own_read >= 0) expect_own_channel_quiet();
  return 0;
}
