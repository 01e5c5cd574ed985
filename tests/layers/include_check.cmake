# The layers' include directions: cmake -DROOT=<tree> -P include_check.cmake fails, naming every
# offending line, when a file below ROOT/src includes what its layer may not see.
#
# Each rule, its fields split by "!": the directory of the including file, the included paths
# it may not name (a regular expression), the one it may name all the same ("-": none), why.
set(rules
  "src/platform/!.!^platform/!the platform includes nothing above it"
  "src/transport/!^(device|mpi)/!-!the transport includes nothing of the device or the MPI layer"
  "src/device/!^mpi/!-!the device includes nothing of the MPI layer"
  "src/device/!^transport/!^transport/transport[.]h$!the device sees only the transport's public header"
  "src/mpi/!^transport/!-!the MPI layer reaches the transport only through the device"
  "src/mpi/!^device/!^device/mpid[.]h$!outside the device only its face device/mpid.h is included"
  "src/exports/!^device/!^device/mpid[.]h$!outside the device only its face device/mpid.h is included"
  "src/launcher/!^(transport|device|mpi)/!-!the launcher shares only the platform layer"
  "src/installer/!^(transport|device|mpi)/!-!the installer shares only the platform layer"
  "src/wizard/!^(transport|device|mpi)/!-!the wizard shares only the platform layer"
)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P include_check.cmake")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/src/*.c"
     "${ROOT}/src/*.def")
set(failures "")
foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    foreach(rule IN LISTS rules)
      string(REPLACE "!" ";" fields "${rule}")
      list(GET fields 0 directory)
      list(GET fields 1 forbidden)
      list(GET fields 2 allowed)
      list(GET fields 3 reason)
      string(FIND "${file}" "${directory}" at)
      if(NOT at EQUAL 0 OR NOT included MATCHES "${forbidden}")
        continue()
      endif()
      if(NOT allowed STREQUAL "-" AND included MATCHES "${allowed}")
        continue()
      endif()
      string(APPEND failures "${file}: includes \"${included}\": ${reason}\n")
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "include directions broken:\n${failures}")
endif()
