// The broken invariants and untrustworthy peers that end the process through MPID_Abort.
#pragma once

#include <cstdint>

// "Bad function pointer (expression) in file at line" on standard error.
[[noreturn]] void MPID_Bad_function_pointer(const char *expression, const char *file, int line);

// A packet from `from` that cannot be used: "[rank] Bad packet from N: what" on standard
// error. Acting on it would read past what arrived or put later messages out of step.
[[noreturn]] void MPID_Bad_packet(int from, const char *what);

// A rendezvous send id that names no pending send: "shandle is <id>" on standard error, then
// the abort with `text` ("Bad address in Rendezvous send (ack)", ...).
[[noreturn]] void MPID_Bad_send_id(uint32_t send_id, const char *text);
