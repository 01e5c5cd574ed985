// Everything the device asks of the transport below it, in one place: whole messages keyed
// by a 32-bit type, sent to and taken from world ranks. The library installs a binding of
// the transport here; the device's tests install a scripted fake, so that the protocols run
// with incoming traffic written by the test in one process.
#pragma once

struct MPID_TransportPort {
  // Brings the transport up: takes its own options off argv (closing the gaps with
  // tarvo::platform::CompactArgv) and returns this process's world rank and the job's size.
  // Failures end the process.
  void (*init)(int *argc, char ***argv, int *rank, int *size);
  // The job's shut-down barrier; nothing is sent or taken afterwards. Returns the clean-up
  // result of the transport.
  int (*end)();
  // Sends `length` bytes as one message of `type` to world rank `dest`, itself included; the
  // buffer may be reused on return. Failures end the process.
  void (*send)(int type, const void *buffer, int length, int dest);
  // Sends two messages to `dest` as send does each, back to back and in one piece where the
  // transport can: a packet and the data that belongs to it.
  void (*send_pair)(int first_type, const void *first, int first_length, int second_type,
                    const void *second, int second_length, int dest);
  // Sends as send does a message to another rank whose bytes become ready from the front
  // while it goes: ready(context) tells how many may go now, a count that only grows and
  // reaches `length`.
  void (*send_as_ready)(int type, const void *buffer, int length, int dest,
                        int (*ready)(void *context), void *context);
  // Blocks until the next message of `type` is taken out: its first `capacity` bytes go to
  // buffer (which may be null when capacity is 0), the sender's world rank to *source.
  // Returns the message's length, or -1 when it was longer than `capacity`. Either way the
  // whole message is consumed.
  int (*recv)(int type, void *buffer, int capacity, int *source);
  // Hands the transport, ahead of the recv that will take it, the buffer for the next message
  // of `type`, so that its bytes may land there directly; that recv names the same buffer
  // and capacity, and until it returns the buffer is the transport's. Never blocks.
  void (*post)(int type, void *buffer, int capacity);
  // How far the next message of `type` has come: *complete tells whether all its bytes are
  // in (false while none has arrived); returns how many have landed in the buffer `post` gave
  // for it, from its start: all of them once complete, 0 while it has not begun to land
  // there. Never blocks.
  int (*landed)(int type, bool *complete);
  // True when a message of `type` waits. Never blocks.
  bool (*probe)(int type);
  // Blocks until a message of `first` or of `second` waits and returns that type (`first`
  // when both do). Takes nothing.
  int (*wait_either)(int first, int second);
  // The transport's fatal exit: prints the code and the text, ends the process with exit
  // code 1. Must not return.
  void (*fatal)(const char *text, int code);
  // Seconds on the transport's clock, and its resolution.
  double (*wtime)();
  double (*wtick)();
  // The pid of a world rank, with its host and executable names (valid until end); -1 for a
  // rank outside the job, the out-arguments then untouched.
  int (*process_info)(int rank, char **host, char **exename);
};

// The binding in use. It starts as MPID_transport_default, the library's own binding.
extern const MPID_TransportPort *MPID_transport;
extern const MPID_TransportPort MPID_transport_default;

// The fatal exit of the binding in use; ends the process even should the binding return.
[[noreturn]] void MPID_Transport_fatal(const char *text, int code);
