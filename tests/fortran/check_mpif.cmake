# Checks include/mpif.h: every line fits 72 columns and reads the same in fixed and free form
# (comments start with "!" in column 1, statements start in column 7, no continuation lines),
# and every PARAMETER has the value of the same name in mpi.h. Fortran-only names are checked
# against the C status layout; the keyvals have their own Fortran numbers.
#   cmake -DMPIF=mpif.h -DINCLUDE=<dir of mpi.h> -DCC=<C compiler> -DWORK=<dir> -P check_mpif.cmake

file(STRINGS ${MPIF} lines)
set(errors)
set(number 0)
set(checks "")
set(count 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  string(LENGTH "${line}" length)
  if(length GREATER 72)
    list(APPEND errors "line ${number} is ${length} columns long")
  endif()
  if(line MATCHES "\t")
    list(APPEND errors "line ${number} holds a tab")
  endif()
  if(line STREQUAL "" OR line MATCHES "^!")
    continue()
  endif()
  if(NOT line MATCHES "^      [A-Z]")
    list(APPEND errors "line ${number} is neither a comment nor a statement in column 7")
  endif()
  if(line MATCHES "^ *PARAMETER *\\((.*)\\) *$")
    string(REPLACE "," ";" assignments "${CMAKE_MATCH_1}")
    foreach(assignment IN LISTS assignments)
      if(NOT assignment MATCHES "^ *([A-Z0-9_]+) *= *(-?[0-9]+) *$")
        list(APPEND errors "line ${number}: cannot read \"${assignment}\"")
        continue()
      endif()
      string(APPEND checks "  CHECK(${CMAKE_MATCH_1}, ${CMAKE_MATCH_2});\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endif()
endforeach()

if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "${MPIF}:\n  ${text}")
endif()
if(count LESS 100)
  message(FATAL_ERROR "${MPIF}: only ${count} PARAMETER values read")
endif()

file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/mpif_check.c "
#include <stddef.h>
#include <stdio.h>
#include \"mpi.h\"
/* Fortran-only names: the status layout in INTEGERs, counted from 1. */
#define MPI_STATUS_SIZE (sizeof(MPI_Status) / sizeof(int))
#define F_STATUS_INDEX(field) (offsetof(MPI_Status, field) / sizeof(int) + 1)
/* The keyvals have Fortran numbers of their own, one below the C ones. */
static const char *fortran_keyvals[] = {\"MPI_TAG_UB\", \"MPI_HOST\", \"MPI_IO\", \"MPI_WTIME_IS_GLOBAL\"};
static int bad;
static long long c_value(const char *name, long long value) {
  for (size_t i = 0; i < sizeof fortran_keyvals / sizeof *fortran_keyvals; i++)
    for (const char *a = name, *b = fortran_keyvals[i];; a++, b++) {
      if (*a != *b) break;
      if (*a == 0) return value - 1;
    }
  return value;
}
static void check(const char *name, long long c, long long fortran) {
  if (c_value(name, c) != fortran) {
    printf(\"%s: mpif.h says %lld, mpi.h %lld\\n\", name, fortran, c);
    bad = 1;
  }
}
#define CHECK(name, value) check(#name, (long long)(name), value)
#define CHECK_STATUS(name, value) check(#name, (long long)F_STATUS_INDEX(name), value)
int main(void) {
${checks}
  return bad;
}
")
# MPI_SOURCE, MPI_TAG and MPI_ERROR are field names in C: check them as status indices.
file(READ ${WORK}/mpif_check.c source)
foreach(field MPI_SOURCE MPI_TAG MPI_ERROR)
  string(REPLACE "CHECK(${field}," "CHECK_STATUS(${field}," source "${source}")
endforeach()
file(WRITE ${WORK}/mpif_check.c "${source}")

execute_process(COMMAND ${CC} -std=c11 -Wall -Werror -I${INCLUDE} ${WORK}/mpif_check.c
                        -o ${WORK}/mpif_check
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a name of mpif.h has no value in mpi.h:\n${out}")
endif()
execute_process(COMMAND ${WORK}/mpif_check RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mpif.h and mpi.h disagree:\n${out}")
endif()
message(STATUS "${MPIF}: ${count} values agree with mpi.h")
