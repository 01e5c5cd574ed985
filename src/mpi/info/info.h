// Info objects: a head record followed by one node per (key, value) pair, in the order in
// which the keys were first set. An MPI_Info is the head's pointer; Fortran names it by a
// small id from a table of its own (info_fortran.cpp), since a Fortran INTEGER cannot hold a
// pointer.
#pragma once

#include <cstddef>

#include "mpi.h"

constexpr unsigned MPIR_INFO_COOKIE = 0x590b89;

// The head and every node.
struct MPIR_Info {
  unsigned int cookie;  // MPIR_INFO_COOKIE in a live head; 0 in nodes and in a freed head
  char *key;            // owned copy; null in the head
  char *value;          // owned copy; null in the head
  MPIR_Info *next;      // the first node (from the head) or the next; null at the end
};

// Where Info records and their strings come from: std::malloc, freed with std::free.
// Replaceable so that a failing allocation can be brought about and its path followed.
extern void *(*MPIR_Info_alloc)(std::size_t size);

// A new empty head, or null without memory.
MPIR_Info *MPIR_Info_new_head();
// Frees the head (its cookie cleared first, so a stale pointer fails the check) and every
// node with its strings.
void MPIR_Info_destroy(MPIR_Info *head);
// Links a node with copies of key and value at the end. False without memory; nothing is
// then linked.
bool MPIR_Info_append(MPIR_Info *head, const char *key, const char *value);
// True when info is a live head.
bool MPIR_Info_valid(const MPIR_Info *info);

// Gives back the Fortran id of a head that is being freed, if it has one.
void MPIR_Info_release_id(const MPIR_Info *head);
