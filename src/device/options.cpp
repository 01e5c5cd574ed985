// The device's command-line options: recognised entries are taken out of argv (set to null,
// then compacted); an option's value is the next entry, never read past the end of argv.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/debug.h"
#include "device/device.h"
#include "device/hooks.h"
#include "device/world.h"
#include "platform/argv_compact.h"

namespace {

struct Args {
  int argc;
  char **argv;
  int i;  // the entry being looked at
  bool has_value() const { return i + 1 < argc && argv[i + 1] != nullptr; }
  // Takes the value out of argv and moves past it.
  const char *take_value() {
    const char *value = argv[++i];
    argv[i] = nullptr;
    return value;
  }
};

// The rank that "-mpidb rank N" gives a later "-mpidb ptr"; -1: none given.
int pointer_rank = -1;

void pkt_size(Args &args) {
  if (!args.has_value()) {
    std::printf("Missing argument for -mpipktsize\n");
    return;
  }
  MPID_SetPktSize(std::atoi(args.take_value()));
}

void debug_on(Args &) { MPID_SetDebugFlag(1); }

void debug_file(Args &args) {
  MPID_SetDebugFlag(1);
  if (!args.has_value()) {
    std::printf("Missing filename for -mpdbfile\n");
    MPID_DEBUG_FILE = stdout;
    return;
  }
  MPID_Set_debug_file(args.take_value());
}

void no_effect(Args &) {}

void msg_flag(Args &) { MPID_SetMsgDebugFlag(1); }

void trace_file(Args &args) {
  if (!args.has_value()) {
    std::printf("Missing filename for -mpitrace\n");
    return;
  }
  MPID_Set_tracefile(args.take_value());
}

// "-mpidb" and its sub-option; the sub-option stays in argv unless the table says otherwise.
void mpidb(Args &args) {
  if (!args.has_value()) {
    std::printf("Missing argument for -mpidb\n");
    return;
  }
  ++args.i;
  char *sub = args.argv[args.i];
  auto take = [&] { args.argv[args.i] = nullptr; };
  if (std::strcmp(sub, "queue") == 0) {
    MPID_QueueDumpFlag = 1;
  } else if (std::strcmp(sub, "ptr") == 0) {
    take();
    if (pointer_rank < 0 || pointer_rank == MPID_MyWorldRank) MPID_hooks.handle_trace(1);
  } else if (std::strcmp(sub, "rank") == 0) {
    take();
    if (args.has_value()) pointer_rank = std::atoi(args.take_value());
  } else if (std::strcmp(sub, "trace") == 0) {
    take();
    std::printf("Trace debugging is not enabled\n");
  } else if (std::strcmp(sub, "mem") == 0 || std::strcmp(sub, "memall") == 0) {
    std::printf("-mpidb mem not available\n");
  } else if (std::strcmp(sub, "memdump") == 0) {
    std::printf("-mpidb memdump not available\n");
  } else if (std::strcmp(sub, "-memdump") == 0) {
    // nothing
  } else if (std::strcmp(sub, "ref") == 0 || std::strcmp(sub, "reffile") == 0) {
    std::printf("-mpidb ref not available\n");
  } else {
    std::printf("%s is unknown -mpidb option\n", sub);
  }
}

void flow_debug(Args &) { MPID_SetFlowDebugFlag(1); }

struct Option {
  const char *name;
  bool removed;  // the option itself leaves argv
  void (*act)(Args &);
};

constexpr Option kOptions[] = {
    {"-mpipktsize", true, pkt_size},  {"-tarvodebug", true, debug_on},
    {"-mpidbfile", true, debug_file}, {"-chmemdebug", true, no_effect},
    {"-tarvomsg", true, msg_flag},    {"-mpitrace", true, trace_file},
    {"-mpidb", true, mpidb},          {"-mpidbflow", false, flow_debug},
};

}  // namespace

void MPID_ProcessArgs(int *argc, char ***argv) {
  if (argc == nullptr || argv == nullptr || *argv == nullptr) return;
  pointer_rank = -1;
  Args args{*argc, *argv, 1};
  for (; args.i < args.argc; ++args.i) {
    char *entry = args.argv[args.i];
    if (entry == nullptr) continue;
    for (const Option &option : kOptions) {
      if (std::strcmp(entry, option.name) != 0) continue;
      if (option.removed) args.argv[args.i] = nullptr;
      option.act(args);
      break;
    }
  }
  tarvo::platform::CompactArgv(argc, *argv);
}
