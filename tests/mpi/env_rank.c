/* A rank that reports what the library tells it about its job, for the start-up's tests.

   env_rank [abort:RANK:CODE] [ARG...]

   Every printed line begins with "R<world rank> ". After MPI_Init it prints
     world SIZE RANK           MPI_Comm_size and MPI_Comm_rank of MPI_COMM_WORLD
     self SIZE RANK            the same of MPI_COMM_SELF
     processor LENGTH NAME     MPI_Get_processor_name
     version VERSION SUBVERSION
     pcontrol RESULT           of MPI_Pcontrol (5)
     pid PID                   its own process id
     argc N, then arg I HEX    the arguments MPI_Init left, strings as hex
   on rank 0 also the debugger's process table:
     table COUNT PHASE, then entry I PID HOST-HEX EXE-HEX
   then, with abort:RANK:CODE, RANK calls MPI_Abort (MPI_COMM_WORLD, CODE); last, after
   MPI_Finalize, "finalized FLAG". A failing call prints "failed WHAT CODE" and exits with 3. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mpi.h"

/* What a debugger reads of the library. */
struct MPIR_ProcDesc {
  char *host_name;
  char *executable_name;
  int pid;
};
extern struct MPIR_ProcDesc *MPIR_Debug_proc_table;
extern int MPIR_Debug_proc_count;
extern int MPIR_Debug_phase;

static int rank = -1;

static void check(int code, const char *what) {
  if (code == MPI_SUCCESS) return;
  printf("R%d failed %s %d\n", rank, what, code);
  exit(3);
}

static void print_hex(const char *text) {
  if (text == NULL || *text == '\0') {
    printf("-");
    return;
  }
  for (; *text != '\0'; ++text) printf("%02x", (unsigned char)*text);
}

static void report_table(void) {
  printf("R%d table %d %d\n", rank, MPIR_Debug_proc_count, MPIR_Debug_phase);
  if (MPIR_Debug_proc_table == NULL) return;
  for (int i = 0; i < MPIR_Debug_proc_count; ++i) {
    const struct MPIR_ProcDesc *entry = &MPIR_Debug_proc_table[i];
    printf("R%d entry %d %d ", rank, i, entry->pid);
    print_hex(entry->host_name);
    printf(" ");
    print_hex(entry->executable_name);
    printf("\n");
  }
}

int main(int argc, char **argv) {
  check(MPI_Init(&argc, &argv), "init");
  int size = 0, self_size = 0, self_rank = -1;
  check(MPI_Comm_rank(MPI_COMM_WORLD, &rank), "rank");
  check(MPI_Comm_size(MPI_COMM_WORLD, &size), "size");
  check(MPI_Comm_size(MPI_COMM_SELF, &self_size), "self size");
  check(MPI_Comm_rank(MPI_COMM_SELF, &self_rank), "self rank");
  printf("R%d world %d %d\n", rank, size, rank);
  printf("R%d self %d %d\n", rank, self_size, self_rank);

  char name[MPI_MAX_PROCESSOR_NAME];
  int length = -1;
  check(MPI_Get_processor_name(name, &length), "processor name");
  printf("R%d processor %d %s\n", rank, length, name);
  int version = 0, subversion = 0;
  check(MPI_Get_version(&version, &subversion), "version");
  printf("R%d version %d %d\n", rank, version, subversion);
  printf("R%d header-version %d %d\n", rank, MPI_VERSION, MPI_SUBVERSION);
  printf("R%d pcontrol %d\n", rank, MPI_Pcontrol(5));
  printf("R%d pid %d\n", rank, (int)getpid());

  printf("R%d argc %d\n", rank, argc);
  for (int i = 0; i < argc; ++i) {
    printf("R%d arg %d ", rank, i);
    print_hex(argv[i]);
    printf("\n");
  }
  if (rank == 0) report_table();
  fflush(stdout);

  int abort_rank = -1, abort_code = 0;
  if (argc > 1 && sscanf(argv[1], "abort:%d:%d", &abort_rank, &abort_code) == 2 &&
      abort_rank == rank) {
    check(MPI_Abort(MPI_COMM_WORLD, abort_code), "abort");
  }

  check(MPI_Finalize(), "finalize");
  int finalized = 0;
  MPI_Finalized(&finalized);
  printf("R%d finalized %d\n", rank, finalized);
  return 0;
}
