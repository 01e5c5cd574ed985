# Runs PROGRAM (with LOAD, or a copy of LOAD in WORK when COPY is set, as its argument) and
# checks what it prints against PATTERN: with REFUSED, a non-zero exit, nothing on standard
# output and one line on standard error that matches; else a zero exit and standard output
# that matches.
set(arguments "")
if(DEFINED LOAD)
  set(argument "${LOAD}")
  if(COPY)
    file(REMOVE_RECURSE "${WORK}")
    file(COPY "${LOAD}" DESTINATION "${WORK}")
    get_filename_component(name "${LOAD}" NAME)
    set(argument "${WORK}/${name}")
  endif()
  set(arguments "${argument}")
endif()
execute_process(COMMAND "${PROGRAM}" ${arguments} RESULT_VARIABLE code OUTPUT_VARIABLE out
  ERROR_VARIABLE err TIMEOUT 60)
set(said "exit ${code}\n--- standard output:\n${out}--- standard error:\n${err}")
if(REFUSED)
  string(REGEX MATCHALL "\n" line_ends "${err}")
  list(LENGTH line_ends lines)
  if(code EQUAL 0 OR NOT code MATCHES "^[0-9]+$" OR NOT out STREQUAL "" OR NOT lines EQUAL 1
     OR NOT err MATCHES "${PATTERN}")
    message(FATAL_ERROR "expected a refusal in one line matching ${PATTERN}\n${said}")
  endif()
elseif(NOT code EQUAL 0 OR NOT out MATCHES "${PATTERN}")
  message(FATAL_ERROR "expected a run printing ${PATTERN}\n${said}")
endif()
message(STATUS "${said}")
