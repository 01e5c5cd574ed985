/* A stand-in for a rank of a job, driven by its arguments, for the launcher's tests.

   fake_rank [--dir DIR] DIRECTIVE... [-- PAYLOAD...]

   With --dir, each rank first writes its pid into DIR/pid.RANK. Then every directive
   WHO:ACTION[:ARG] whose WHO (a rank, "all" or "others", meaning all but rank 0) matches
   MPI_IPROC runs, in order. Printed lines begin with "R<rank> "; strings are printed as hex.
   A rank that gets through all its directives ends as one that has finished MPI_Finalize:
   it proves the job's secret (TARVO_JOB_SECRET) to tarvorun at TARVO_FINISH_ADDRESS, as the
   library does, with a proof computed here; "exit" leaves without it.

   hello             print "hello"
   listen            listen on a TCP port of every address, write it into MPI_EXTRA and
                     print "listening PORT"
   port:TEXT         write TEXT, a line feed and a NUL byte into MPI_EXTRA
   port-slow:TEXT    the same in three writes 200 ms apart
   port-file         print "port-file SIZE <hex path>" of MPI_EXTRA as found
   accept:K          accept K connections, print "heard RANK" for each
   connect           connect to MPI_ROOTHOST:MPI_ROOTPORT and send the own rank
   bind-comnic       print "comnic-local yes" when MPI_COMNIC is an address of this host
   env               print "env <hex NAME=value>" for every variable
   args              print "argc N", then "arg I <hex>" for each payload argument
   lines:K           print K lines "line I <filler>", each in three writes
   errlines:K        the same on standard error
   tail:TEXT         write TEXT without a line feed
   sleep:MS          sleep
   ignore-term       ignore SIGTERM from now on
   wait-gone:R       wait until the process in DIR/pid.R has gone (been collected)
   exit:CODE         exit
   signal:SIG        die by that signal */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static int rank;
static const char *dir;
static int listener = -1;

static void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static void write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      exit(90);
    }
    data += n;
    size -= (size_t)n;
  }
}

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *format, ...) {
  char line[8192];
  int used = snprintf(line, sizeof line, "R%d ", rank);
  va_list args;
  va_start(args, format);
  used += vsnprintf(line + used, sizeof line - (size_t)used - 1, format, args);
  va_end(args);
  line[used++] = '\n';
  write_all(STDOUT_FILENO, line, (size_t)used);
}

static const char *hex(const char *s) {
  static char out[8192];
  size_t i = 0;
  for (; *s != '\0' && i + 3 < sizeof out; ++s, i += 2) sprintf(out + i, "%02x", (unsigned char)*s);
  out[i] = '\0';
  return out;
}

static const char *need_env(const char *name) {
  const char *value = getenv(name);
  if (value == NULL) {
    fprintf(stderr, "fake_rank: %s is not set\n", name);
    exit(91);
  }
  return value;
}

static void write_port_record(const char *text, int pieces) {
  char record[256];
  int size = snprintf(record, sizeof record, "%s\n", text) + 1; /* with the NUL byte */
  int fd = open(need_env("MPI_EXTRA"), O_WRONLY);               /* existing file only */
  if (fd < 0) exit(92);
  int done = 0;
  for (int piece = 1; piece <= pieces; ++piece) {
    int end = size * piece / pieces;
    write_all(fd, record + done, (size_t)(end - done));
    done = end;
    if (piece < pieces) sleep_ms(200);
  }
  close(fd);
}

static struct addrinfo *resolve(const char *host, const char *port) {
  struct addrinfo hints = {0}, *found = NULL;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, port, &hints, &found) != 0) exit(93);
  return found;
}

static void listen_and_publish(void) {
  struct sockaddr_in address = {0};
  socklen_t size = sizeof address;
  address.sin_family = AF_INET;
  listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0 || bind(listener, (struct sockaddr *)&address, size) != 0 ||
      listen(listener, 128) != 0 || getsockname(listener, (struct sockaddr *)&address, &size) != 0)
    exit(94);
  char port[16];
  snprintf(port, sizeof port, "%d", ntohs(address.sin_port));
  write_port_record(port, 1);
  say("listening %s", port);
}

static void accept_ranks(int count) {
  for (int i = 0; i < count; ++i) {
    int peer = accept(listener, NULL, NULL);
    char text[32] = {0};
    if (peer < 0 || read(peer, text, sizeof text - 1) <= 0) exit(95);
    say("heard %s", text);
    close(peer);
  }
}

static void connect_to_root(void) {
  struct addrinfo *root = resolve(need_env("MPI_ROOTHOST"), need_env("MPI_ROOTPORT"));
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, root->ai_addr, root->ai_addrlen) != 0) exit(96);
  char text[32];
  write_all(fd, text, (size_t)snprintf(text, sizeof text, "%d", rank));
  close(fd);
  freeaddrinfo(root);
}

static void bind_comnic(void) {
  struct addrinfo *own = resolve(need_env("MPI_COMNIC"), "0");
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  say("comnic-local %s", bind(fd, own->ai_addr, own->ai_addrlen) == 0 ? "yes" : "no");
  close(fd);
  freeaddrinfo(own);
}

static void print_lines(int fd, int count) {
  for (int i = 0; i < count; ++i) {
    char line[512];
    int size = snprintf(line, sizeof line, "R%d line %d %0*d\n", rank, i, 100 + i % 50, 0);
    for (int piece = 0; piece < 3; ++piece) {
      write_all(fd, line + size * piece / 3, (size_t)(size * (piece + 1) / 3 - size * piece / 3));
      if (piece < 2) usleep(50);
    }
  }
}

static void write_pid_file(void) {
  char path[4096], temp[4096], text[32];
  snprintf(path, sizeof path, "%s/pid.%d", dir, rank);
  snprintf(temp, sizeof temp, "%s/pid.%d.tmp", dir, rank);
  int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) exit(97);
  write_all(fd, text, (size_t)snprintf(text, sizeof text, "%d", (int)getpid()));
  close(fd);
  if (rename(temp, path) != 0) exit(97);
}

static void wait_gone(int other) {
  char path[4096];
  snprintf(path, sizeof path, "%s/pid.%d", dir, other);
  FILE *file;
  while ((file = fopen(path, "r")) == NULL) sleep_ms(10);
  int pid = 0;
  if (fscanf(file, "%d", &pid) != 1) exit(98);
  fclose(file);
  while (kill(pid, 0) == 0 || errno != ESRCH) sleep_ms(10);
}

static void read_all(int fd, unsigned char *data, size_t size) {
  while (size > 0) {
    ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) exit(89);
    data += n;
    size -= (size_t)n;
  }
}

/* HMAC-SHA256(secret, "TARVO" 'F' side, accepting nonce, connecting nonce, rank). */
static void finish_mac(const unsigned char *secret, char side, const unsigned char *accepting,
                       const unsigned char *connecting, const unsigned char *rank_bytes,
                       unsigned char *mac) {
  const unsigned char label[] = {'T', 'A', 'R', 'V', 'O', 'F', (unsigned char)side};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, secret, 32);
  crypto_auth_hmacsha256_update(&state, label, sizeof label);
  crypto_auth_hmacsha256_update(&state, accepting, 32);
  crypto_auth_hmacsha256_update(&state, connecting, 32);
  crypto_auth_hmacsha256_update(&state, rank_bytes, 4);
  crypto_auth_hmacsha256_final(&state, mac);
}

/* A rank that has run all its directives has finished as a library rank does: it proves the
   job's secret to tarvorun's listener for its rank and waits for tarvorun's answer. */
static void finish(void) {
  const char *address = getenv("TARVO_FINISH_ADDRESS");
  if (address == NULL) return;
  unsigned char secret[32];
  size_t length = 0;
  const char *secret_hex = need_env("TARVO_JOB_SECRET");
  if (sodium_init() < 0 ||
      sodium_hex2bin(secret, sizeof secret, secret_hex, strlen(secret_hex), NULL, &length, NULL) !=
          0 ||
      length != sizeof secret)
    exit(88);
  char host[64];
  snprintf(host, sizeof host, "%s", address);
  char *colon = strrchr(host, ':');
  if (colon == NULL) exit(88);
  *colon = '\0';
  struct addrinfo *launcher = resolve(host, colon + 1);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, launcher->ai_addr, launcher->ai_addrlen) != 0) exit(87);
  freeaddrinfo(launcher);
  unsigned char accepting[32], message[68], answer[32], expected[32];
  read_all(fd, accepting, sizeof accepting);
  randombytes_buf(message, 32);
  for (int i = 0; i < 4; ++i) message[32 + i] = (unsigned char)((unsigned)rank >> (8 * i));
  finish_mac(secret, 'C', accepting, message, message + 32, message + 36);
  write_all(fd, (const char *)message, sizeof message);
  read_all(fd, answer, sizeof answer);
  finish_mac(secret, 'A', accepting, message, message + 32, expected);
  if (sodium_memcmp(answer, expected, sizeof answer) != 0) exit(86);
  close(fd);
}

static int applies(const char *who) {
  if (strcmp(who, "all") == 0) return 1;
  if (strcmp(who, "others") == 0) return rank != 0;
  return atoi(who) == rank;
}

static void run(const char *action, const char *arg, int payload_count, char **payload) {
  if (strcmp(action, "hello") == 0) {
    say("hello");
  } else if (strcmp(action, "listen") == 0) {
    listen_and_publish();
  } else if (strcmp(action, "port") == 0 || strcmp(action, "port-slow") == 0) {
    write_port_record(arg, strcmp(action, "port") == 0 ? 1 : 3);
  } else if (strcmp(action, "port-file") == 0) {
    struct stat info;
    const char *path = need_env("MPI_EXTRA");
    say("port-file %ld %s", stat(path, &info) == 0 ? (long)info.st_size : -1L, hex(path));
  } else if (strcmp(action, "accept") == 0) {
    accept_ranks(atoi(arg));
  } else if (strcmp(action, "connect") == 0) {
    connect_to_root();
  } else if (strcmp(action, "bind-comnic") == 0) {
    bind_comnic();
  } else if (strcmp(action, "env") == 0) {
    for (char **entry = environ; *entry != NULL; ++entry) say("env %s", hex(*entry));
  } else if (strcmp(action, "args") == 0) {
    say("argc %d", payload_count);
    for (int i = 0; i < payload_count; ++i) say("arg %d %s", i, hex(payload[i]));
  } else if (strcmp(action, "lines") == 0 || strcmp(action, "errlines") == 0) {
    print_lines(strcmp(action, "lines") == 0 ? STDOUT_FILENO : STDERR_FILENO, atoi(arg));
  } else if (strcmp(action, "tail") == 0) {
    write_all(STDOUT_FILENO, arg, strlen(arg));
  } else if (strcmp(action, "sleep") == 0) {
    sleep_ms(atol(arg));
  } else if (strcmp(action, "ignore-term") == 0) {
    signal(SIGTERM, SIG_IGN);
  } else if (strcmp(action, "wait-gone") == 0) {
    wait_gone(atoi(arg));
  } else if (strcmp(action, "exit") == 0) {
    exit(atoi(arg));
  } else if (strcmp(action, "signal") == 0) {
    signal(atoi(arg), SIG_DFL);
    raise(atoi(arg));
  } else {
    fprintf(stderr, "fake_rank: unknown action %s\n", action);
    exit(99);
  }
}

int main(int argc, char **argv) {
  const char *iproc = getenv("MPI_IPROC");
  rank = iproc != NULL ? atoi(iproc) : 0;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--dir") == 0) {
    dir = argv[2];
    first = 3;
    write_pid_file();
  }
  int end = first;
  while (end < argc && strcmp(argv[end], "--") != 0) ++end;
  char **payload = argv + (end < argc ? end + 1 : argc);
  int payload_count = (int)(argv + argc - payload);
  for (int i = first; i < end; ++i) {
    char directive[4096];
    snprintf(directive, sizeof directive, "%s", argv[i]);
    char *action = strchr(directive, ':');
    if (action == NULL) exit(99);
    *action++ = '\0';
    char *arg = strchr(action, ':');
    if (arg != NULL) *arg++ = '\0';
    if (applies(directive)) run(action, arg != NULL ? arg : "", payload_count, payload);
  }
  finish();
  return 0;
}
