# Compares the dynamic symbol table of LIBRARY with the names listed in EXPECTED and fails
# with the names missing from the library and the names it leaks.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" nm_lines "${nm_out}")
set(actual)
foreach(line IN LISTS nm_lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected)
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(leaked ${actual})
list(REMOVE_ITEM leaked ${expected})

if(missing OR leaked)
  list(JOIN missing " " missing_text)
  list(JOIN leaked " " leaked_text)
  message(FATAL_ERROR "${LIBRARY}\n  missing: ${missing_text}\n  not in the table: ${leaked_text}")
endif()
list(LENGTH expected n)
message(STATUS "${LIBRARY}: the ${n} names of the table, nothing else")
