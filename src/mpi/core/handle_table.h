// The process-wide handle table: maps the integer handles that programs hold to records.
//
// A handle is block * 1024 + slot (256 blocks at most, so up to 262143); 0 is the null handle
// of every kind. Predefined objects sit at fixed numbers below 128; ordinary objects get
// 128..1023 first, then the numbers below 128 that no predefined object took, then new blocks.
// Freed handles are reused last freed first. Used only on the user's thread.
#pragma once

#include <cstring>

struct MPIR_PtrEntry {
  int idx;              // the handle this entry stands for
  void *ptr;            // the object; null while the entry is free
  MPIR_PtrEntry *next;  // free-list link; null while the entry is in use
};

// The object of a handle, or null (handle 0 or a free entry, silently; a handle outside the table
// raises MPIR_KIND_INDEX_INVALID on MPI_COMM_WORLD first).
void *MPIR_ToPointer(int handle);

// A new handle for the object; 0 for a null object and, after raising MPIR_ERR_POINTER_EXHAUSTED,
// when the table is exhausted. Callers must check for 0 and fail (returning that code, which has
// been reported already): a stored 0 is never a success.
int MPIR_FromPointer(void *object);

// Returns a handle's entry to the free list; 0 is ignored, a free entry raises "already freed".
void MPIR_RmPointer(int handle);

// Places a predefined object at its fixed handle (1 to 1023); other handles are refused.
void MPIR_RegPointerIdx(int handle, void *object);

// Builds the empty table; run implicitly by the first of the routines above. Run again, it
// empties the table and gives back the blocks beyond block 0.
void MPIR_InitPointer();

// Trace lines of every conversion on standard output (device option "-mpidb ptr").
void MPIR_Pointer_set_verbose(int on);

// The first word of a record: the cookie of communicators, groups, error handlers and keyvals.
// Read as raw bytes, since a handle may name a record of another kind than the caller expects.
inline unsigned MPIR_FirstWord(const void *record) {
  unsigned word;
  std::memcpy(&word, record, sizeof word);
  return word;
}

// The check of a handle argument whose record starts with its cookie: 0 with the record
// stored in *record, or the code of no_record() when the handle names nothing, or of
// bad_cookie(word found) when it names an object of another kind (or a freed one).
template <typename Record, typename NoRecord, typename BadCookie>
int MPIR_Checked_record(int handle, unsigned cookie, Record **record, NoRecord no_record,
                        BadCookie bad_cookie) {
  void *found = MPIR_ToPointer(handle);
  if (found == nullptr) return no_record();
  if (const unsigned word = MPIR_FirstWord(found); word != cookie) return bad_cookie(word);
  *record = static_cast<Record *>(found);
  return 0;
}
