/* Communicator operations under tarvorun, one case per run (argv[1]); every rank checks its
 * own results and the job fails on the first wrong one. */
#include <mpi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both are set in main before a case runs; every case derives its expected results from them, and
   CHECK prints rank. */
static int rank, size;

/* Stays active in every build, unlike assert, so conditions may hold the MPI calls under test. A
   failure ends the process without MPI_Finalize. */
#define CHECK(cond)                                                             \
  do {                                                                          \
    if (!(cond)) {                                                              \
      fprintf(stderr, "rank %d: %s:%d: %s\n", rank, __FILE__, __LINE__, #cond); \
      exit(1);                                                                  \
    }                                                                           \
  } while (0)

/* The debugger's view of the communicator list: the newest record first. */
struct comm_head {
  /* Only the leading fields of the library's record, read straight from its memory: their order
     and types must match the library's. The real record goes on past them, as expect_newest reads
     a pointer beyond the end of this struct. */
  unsigned cookie;
  int np, local_rank;
  int *rank_map;
  int send_context, recv_context;
};
extern struct {
  int sequence;
  struct comm_head *head;
} MPIR_Comm_list;

/* The contexts of the newest communicator and of its hidden one (its coll_comm). */
static void expect_newest(int context) {
  struct comm_head *newest = MPIR_Comm_list.head;
  /* The hidden communicator's pointer is taken from byte offset 64 of the record, so a change of
     the library's layout before that point breaks this read. */
  struct comm_head *hidden = *(struct comm_head **)((char *)newest + 64);
  CHECK(newest->send_context == context && newest->recv_context == context);
  CHECK(hidden->send_context == context + 1 && hidden->recv_context == context + 1);
}

/* The ids are absolute, so this case needs a process that has created no communicator before. Each
   dup takes two ids, one for itself and the next for its hidden communicator: 4 and 5, then 6 and
   7. */
static void contexts(void) {
  MPI_Comm a, b, self_dup, c;
  CHECK(MPI_Comm_dup(MPI_COMM_WORLD, &a) == MPI_SUCCESS);
  expect_newest(4);
  CHECK(MPI_Comm_dup(MPI_COMM_WORLD, &b) == MPI_SUCCESS);
  expect_newest(6);
  /* Rank 0 runs ahead; the next agreement takes its higher counter everywhere. */
  if (rank == 0) {
    CHECK(MPI_Comm_dup(MPI_COMM_SELF, &self_dup) == MPI_SUCCESS);
    expect_newest(8);
    /* Freeing does not give the ids back. Rank 0 has used 8 and 9 while the others have not, and
       the dup of MPI_COMM_WORLD that follows must still get 10 on every rank. */
    MPI_Comm_free(&self_dup);
  }
  CHECK(MPI_Comm_dup(MPI_COMM_WORLD, &c) == MPI_SUCCESS);
  expect_newest(10);
  MPI_Comm_free(&a);
  MPI_Comm_free(&b);
  MPI_Comm_free(&c);
  CHECK(a == MPI_COMM_NULL && c == MPI_COMM_NULL);
}

static void crosstalk(void) {
  MPI_Comm dup;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  if (size > 1 && rank == 0) {
    int one = 1, two = 2;
    /* Both messages have the same source, destination and tag, so only the communicator tells them
       apart. This send must complete while rank 1 still waits for the other message, which relies
       on the library buffering one int. */
    MPI_Send(&one, 1, MPI_INT, 1, 7, dup);
    MPI_Send(&two, 1, MPI_INT, 1, 7, MPI_COMM_WORLD);
  } else if (size > 1 && rank == 1) {
    int got;
    MPI_Status status;
    /* Receives in the reverse order of sending, with any tag: if the contexts were mixed up, the
       earlier message, 1, would match here first. */
    MPI_Recv(&got, 1, MPI_INT, 0, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
    CHECK(got == 2);
    MPI_Recv(&got, 1, MPI_INT, 0, MPI_ANY_TAG, dup, &status);
    CHECK(got == 1 && status.MPI_TAG == 7);
  }
  MPI_Comm_free(&dup);
}

static void split(void) {
  MPI_Comm part;
  if (size == 4) {
    /* Colours 0 1 0 1, keys 5 5 5 0: colour 0 is (0, 2), colour 1 is (3, 1). */
    static const int colour[] = {0, 1, 0, 1}, key[] = {5, 5, 5, 0}, new_rank[] = {0, 1, 1, 0};
    CHECK(MPI_Comm_split(MPI_COMM_WORLD, colour[rank], key[rank], &part) == MPI_SUCCESS);
    int r, n;
    MPI_Comm_rank(part, &r);
    MPI_Comm_size(part, &n);
    CHECK(n == 2 && r == new_rank[rank]);
    MPI_Comm_free(&part);
  }
  /* Every third rank stays out; equal keys keep the old order. */
  const int colour = rank % 3 == 2 ? MPI_UNDEFINED : rank % 2;
  CHECK(MPI_Comm_split(MPI_COMM_WORLD, colour, 0, &part) == MPI_SUCCESS);
  if (colour == MPI_UNDEFINED) {
    CHECK(part == MPI_COMM_NULL);
  } else {
    /* Counts the members of the own colour, and those before this rank, from the same rule. At 6
       ranks colour 0 is ranks 0 and 4 and colour 1 is ranks 1 and 3, so rank 4 expects rank 1 of
       2. */
    int expect_rank = 0, expect_size = 0;
    for (int i = 0; i < size; ++i)
      if (i % 3 != 2 && i % 2 == colour) {
        if (i < rank) ++expect_rank;
        ++expect_size;
      }
    int r, n;
    MPI_Comm_rank(part, &r);
    MPI_Comm_size(part, &n);
    CHECK(r == expect_rank && n == expect_size);
    /* Shows that the new communicator can carry messages, beyond reporting the right rank and
       size. */
    MPI_Barrier(part);
    MPI_Comm_free(&part);
  }
}

static void create(void) {
  MPI_Group world, evens;
  MPI_Comm_group(MPI_COMM_WORLD, &world);
  /* Eight entries hold the even ranks of at most 16 processes. */
  int ranks[8], count = 0;
  for (int i = 0; i < size; i += 2) ranks[count++] = i;
  MPI_Group_incl(world, count, ranks, &evens);
  MPI_Comm made;
  /* Collective over the whole of MPI_COMM_WORLD: the odd ranks must call it too, although they get
     no communicator. */
  CHECK(MPI_Comm_create(MPI_COMM_WORLD, evens, &made) == MPI_SUCCESS);
  if (rank % 2) {
    CHECK(made == MPI_COMM_NULL);
  } else {
    int r;
    MPI_Comm_rank(made, &r);
    CHECK(r == rank / 2);
    /* The whole world is no subset of the even ranks: all of them refuse it. */
    MPI_Comm sub = MPI_COMM_NULL;
    /* With one process the world equals the even group and the create would be valid, so the
       refusal is tested from two up. The error handler comes first because the default one aborts
       the job. */
    if (size > 1) {
      MPI_Errhandler_set(made, MPI_ERRORS_RETURN);
      CHECK(MPI_Comm_create(made, world, &sub) == MPI_ERR_GROUP && sub == MPI_COMM_NULL);
    }
    MPI_Comm_free(&made);
  }
  /* The ids still agree after a create with non-members. */
  MPI_Comm dup;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  MPI_Barrier(dup);
  MPI_Comm_free(&dup);
  MPI_Group_free(&evens);
  MPI_Group_free(&world);
}

static void compare(void) {
  MPI_Comm dup, reversed;
  int result;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  /* Descending keys reverse the order: at 4 ranks the keys are 4, 3, 2, 1 and world rank 3 becomes
     rank 0. The same members in another order compare as similar; a single process has no other
     order, hence congruent. */
  MPI_Comm_split(MPI_COMM_WORLD, 0, size - rank, &reversed);
  MPI_Comm_compare(MPI_COMM_WORLD, MPI_COMM_WORLD, &result);
  CHECK(result == MPI_IDENT);
  MPI_Comm_compare(MPI_COMM_WORLD, dup, &result);
  CHECK(result == MPI_CONGRUENT);
  MPI_Comm_compare(MPI_COMM_WORLD, reversed, &result);
  CHECK(result == (size > 1 ? MPI_SIMILAR : MPI_CONGRUENT));
  MPI_Comm_compare(MPI_COMM_WORLD, MPI_COMM_SELF, &result);
  CHECK(result == (size > 1 ? MPI_UNEQUAL : MPI_CONGRUENT));
  /* Needed before the calls below, which are meant to fail: the default handler would abort
     instead of returning the code. */
  MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  CHECK(MPI_Comm_compare(MPI_COMM_WORLD, dup, NULL) == MPI_ERR_ARG);
  CHECK(MPI_Comm_dup(MPI_COMM_WORLD, NULL) == MPI_ERR_ARG);
  CHECK(MPI_Comm_split(MPI_COMM_WORLD, 0, 0, NULL) == MPI_ERR_ARG);
  MPI_Comm_free(&dup);
  MPI_Comm_free(&reversed);
}

static void free_world(void) {
  MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm world = MPI_COMM_WORLD;
  /* A refused free must leave the caller's handle as it was, not set it to MPI_COMM_NULL. */
  int code = MPI_Comm_free(&world), cls;
  MPI_Error_class(code, &cls);
  CHECK(cls == MPI_ERR_ARG && world == MPI_COMM_WORLD);
  /* Still whole: its count was left alone. */
  MPI_Barrier(MPI_COMM_WORLD);
  world = MPI_COMM_WORLD;
  CHECK(MPI_Comm_free(&world) != MPI_SUCCESS);
  MPI_Comm null = MPI_COMM_NULL;
  CHECK(MPI_Comm_free(&null) != MPI_SUCCESS);
  CHECK(MPI_Comm_free(NULL) == MPI_ERR_ARG);
}

static void names(void) {
  char name[71], got[MPI_MAX_OBJECT_NAME + 8];
  int len;
  MPI_Comm dup;
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  /* Lengths 0, 7, ... 70 include 63, the longest name kept whole, and 70, which is cut to 63. Each
     length uses a different letter, so a name left over from the previous round fails the
     comparison. */
  for (int n = 0; n <= 70; n += 7) {
    memset(name, 'a' + n % 26, (size_t)n);
    name[n] = '\0';
    MPI_Comm_set_name(dup, name);
    MPI_Comm_get_name(dup, got, &len);
    const int kept = n < 63 ? n : 63;
    CHECK(len == kept && strncmp(got, name, (size_t)kept) == 0 && got[kept] == '\0');
  }
  MPI_Comm_free(&dup);
}

static int deletions;
/* Runs inside MPI_Comm_free and requires the communicator to be still usable there. Its barrier
   makes the free wait until every member is freeing too. */
static int delete_using_comm(MPI_Comm comm, int keyval, void *value, void *extra) {
  (void)keyval, (void)value, (void)extra;
  int n;
  CHECK(MPI_Comm_size(comm, &n) == MPI_SUCCESS && n == size);
  CHECK(MPI_Barrier(comm) == MPI_SUCCESS);
  ++deletions;
  return MPI_SUCCESS;
}

/* Fills in its outputs as a successful copy would, so on rank 2 the return code alone reports the
   failure. */
static int copy_failing_on_2(MPI_Comm comm, int keyval, void *extra, void *in, void *out,
                             int *flag) {
  (void)comm, (void)keyval, (void)extra;
  *(void **)out = in;
  *flag = 1;
  return rank == 2 ? MPI_ERR_OTHER : MPI_SUCCESS;
}

static void callbacks(void) {
  int key;
  MPI_Comm dup;
  MPI_Keyval_create(MPI_NULL_COPY_FN, delete_using_comm, &key, NULL);
  MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  /* The value is just some non-null pointer; no callback reads through it. */
  MPI_Attr_put(dup, key, &key);
  CHECK(MPI_Comm_free(&dup) == MPI_SUCCESS && dup == MPI_COMM_NULL);
  CHECK(deletions == 1);
  MPI_Keyval_free(&key);

  /* One failing copy: every member fails and none keeps a communicator. */
  MPI_Keyval_create(copy_failing_on_2, MPI_NULL_DELETE_FN, &key, NULL);
  MPI_Attr_put(MPI_COMM_WORLD, key, &key);
  MPI_Errhandler_set(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  const int code = MPI_Comm_dup(MPI_COMM_WORLD, &dup);
  /* Without a rank 2 the dup must succeed everywhere; from 3 processes up it must fail on every
     rank, including those whose own copy succeeded. */
  CHECK((size > 2) == (code != MPI_SUCCESS));
  CHECK((code != MPI_SUCCESS) == (dup == MPI_COMM_NULL));
  if (dup != MPI_COMM_NULL) MPI_Comm_free(&dup);
  /* Takes the attribute off MPI_COMM_WORLD, so that later dups of it no longer run the failing
     copy. */
  MPI_Attr_delete(MPI_COMM_WORLD, key);
  MPI_Keyval_free(&key);
  MPI_Barrier(MPI_COMM_WORLD);
}

/* Evens and odds joined into an intercommunicator over MPI_COMM_WORLD. */
static MPI_Comm make_inter(MPI_Comm *half) {
  MPI_Comm inter;
  /* With the world rank as key each half keeps world order, so its leader, local rank 0, is world
     rank 0 for the evens and 1 for the odds. Each side names the other's leader by world rank.
     Needs two processes or more; the caller frees both communicators. */
  MPI_Comm_split(MPI_COMM_WORLD, rank % 2, rank, half);
  CHECK(MPI_Intercomm_create(*half, 0, MPI_COMM_WORLD, rank % 2 ? 0 : 1, 5, &inter) == MPI_SUCCESS);
  return inter;
}

static void exchange(MPI_Comm inter, int value) {
  int r, got = -1;
  MPI_Status status;
  MPI_Comm_rank(inter, &r);
  /* Only the two leaders talk: the rank here is that in the local group, while destination and
     source 0 mean the remote group's leader. Both sides pass the same value, so each expects its
     own back. */
  if (r == 0) {
    MPI_Sendrecv(&value, 1, MPI_INT, 0, 3, &got, 1, MPI_INT, 0, MPI_ANY_TAG, inter, &status);
    CHECK(got == value);
  }
}

static void inter(void) {
  if (size < 2) return;
  MPI_Comm half, ic, ic_dup;
  ic = make_inter(&half);
  /* Rounds up because rank 0 is even: 5 processes give 3 evens and 2 odds. */
  int flag, n, remote, evens = (size + 1) / 2;
  MPI_Comm_test_inter(ic, &flag);
  MPI_Comm_size(ic, &n);
  MPI_Comm_remote_size(ic, &remote);
  CHECK(flag == 1 && n == (rank % 2 ? size - evens : evens) && n + remote == size);
  MPI_Comm_test_inter(half, &flag);
  CHECK(flag == 0);
  MPI_Comm_dup(ic, &ic_dup);
  /* The same tag on both; each message stays on its own communicator. */
  exchange(ic_dup, 200);
  exchange(ic, 100);
  int result;
  MPI_Comm_compare(ic, ic_dup, &result);
  CHECK(result == MPI_CONGRUENT);
  /* high per side (evens, odds) and the first world rank of the merged order. */
  static const int highs[][3] = {{0, 1, 0}, {1, 0, 1}, {0, 0, 0}, {1, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    MPI_Comm merged;
    /* The side passing the lower high comes first: in row {1, 0, 1} the odds lead, so merged rank
       0 is world rank 1. The standard leaves the order open when both sides pass the same value;
       the last two rows expect the evens first. */
    CHECK(MPI_Intercomm_merge(ic, highs[i][rank % 2], &merged) == MPI_SUCCESS);
    MPI_Group g, w;
    int zero = 0, first;
    MPI_Comm_group(merged, &g);
    MPI_Comm_group(MPI_COMM_WORLD, &w);
    MPI_Group_translate_ranks(g, 1, &zero, w, &first);
    CHECK(first == highs[i][2]);
    MPI_Comm_size(merged, &n);
    CHECK(n == size);
    MPI_Barrier(merged);
    MPI_Group_free(&g);
    MPI_Group_free(&w);
    MPI_Comm_free(&merged);
  }
  MPI_Comm_free(&ic_dup);
  MPI_Comm_free(&ic);
  MPI_Comm_free(&half);
}

/* Dups (or intercommunicator dups) until the ids run out: every rank fails at the same
 * step with the no-more-contexts error, and no id is handed out twice. */
static void limit(int over_inter) {
  if (over_inter && size < 2) return;
  MPI_Comm half = MPI_COMM_NULL, base = over_inter ? make_inter(&half) : MPI_COMM_WORLD;
  MPI_Errhandler_set(base, MPI_ERRORS_RETURN);
  int step = 0, code = MPI_SUCCESS;
  while (code == MPI_SUCCESS) {
    MPI_Comm dup;
    code = MPI_Comm_dup(base, &dup);
    if (code == MPI_SUCCESS) {
      struct comm_head *newest = MPIR_Comm_list.head;
      /* The hidden communicator uses the next id, so a plain dup may start at 65534 at most; over
         an intercommunicator the bound is one lower. */
      CHECK(newest->recv_context <= 65535 - (over_inter ? 2 : 1));
      /* Each dup is freed at once, so the loop ends only because ids are not reused, not because
         many communicators are alive. */
      MPI_Comm_free(&dup);
      ++step;
    } else {
      CHECK(dup == MPI_COMM_NULL);
    }
  }
  int cls, lowest, highest;
  MPI_Error_class(code, &cls);
  CHECK(cls == MPI_ERR_INTERN);
  /* The reductions run on MPI_COMM_WORLD, which already has its contexts and still works with no
     ids left. Equal minimum and maximum prove that all ranks stopped at the same step. */
  MPI_Allreduce(&step, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&step, &highest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  CHECK(lowest == highest && step > 1000);
  /* Otherwise base is MPI_COMM_WORLD itself, which must not be freed. */
  if (over_inter) {
    MPI_Comm_free(&base);
    MPI_Comm_free(&half);
  }
}

static void intra_limit(void) { limit(0); }
static void inter_limit(void) { limit(1); }

static const struct {
  const char *name;
  void (*run)(void);
} cases[] = {
    {"contexts", contexts}, {"crosstalk", crosstalk},     {"split", split},
    {"create", create},     {"compare", compare},         {"free_world", free_world},
    {"names", names},       {"callbacks", callbacks},     {"inter", inter},
    {"limit", intra_limit}, {"inter_limit", inter_limit},
};

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  /* Read after MPI_Init, which may take its own options out of argv. */
  const char *which = argc > 1 ? argv[1] : "";
  size_t i = 0;
  while (i < sizeof cases / sizeof cases[0] && strcmp(which, cases[i].name) != 0) ++i;
  /* An unknown name leaves i at the table's length and stops here, before cases[i] is read. */
  CHECK(i < sizeof cases / sizeof cases[0]);
  /* One case per process keeps cases apart: they leave error handlers set on MPI_COMM_WORLD and
     use up context ids. */
  cases[i].run();
  MPI_Finalize();
  return 0;
}
