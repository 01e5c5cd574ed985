# Project-wide compiler settings: warnings, optional sanitizers.

# Warnings are errors only in the project's own checks (the Makefile turns this on): another
# compiler or version may warn where ours does not, and that must not stop a user's build.
option(TARVO_WERROR "Treat warnings as errors" OFF)
set(TARVO_SANITIZE "" CACHE STRING
    "Sanitizers for the whole build: empty, 'address,undefined' or 'thread'")

add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
  $<$<COMPILE_LANGUAGE:Fortran>:-Wall>)
if(TARVO_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX,Fortran>:-Werror>)
endif()
# GCC 12 at -O3 (the Release build) falsely reports overlapping copies inside
# std::string's operator+, a known fault of that version that later ones do not have.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

if(TARVO_SANITIZE)
  add_compile_options(-fsanitize=${TARVO_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TARVO_SANITIZE})
  if(TARVO_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

