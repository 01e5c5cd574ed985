# The layers' include directions: cmake -DROOT=<tree> -P include_check.cmake fails, naming every
# offending line, when a file below ROOT/src includes what its layer may not see, or a test
# other than the device's includes the device's packets, flow control, protocols or channel.
#
# Each rule, its fields split by "!": the files it covers, those of them it leaves out ("-":
# none), the included paths they may not name, the one they may name all the same ("-":
# none), all regular expressions; and why.
set(rules
  "^src/platform/!-!.!^platform/!the platform includes nothing above it"
  "^src/transport/!-!^(device|mpi)/!-!the transport includes nothing of the device or the MPI layer"
  "^src/device/!-!^mpi/!-!the device includes nothing of the MPI layer"
  "^src/device/!-!^transport/!^transport/transport[.]h$!the device sees only the transport's public header"
  "^src/mpi/!-!^transport/!-!the MPI layer reaches the transport only through the device"
  "^src/!^src/device/!^device/!^device/mpid[.]h$!outside the device only its face device/mpid.h is included"
  "^src/mpi/coll/!-!^device/!-!the collectives reach the device only through the point-to-point and datatype layers"
  "^src/!^src/platform/!^platform/detail/!-!the kernel objects behind the platform's faces are its own"
  "^src/host/!-!.!^(host|platform)/!the simulated host includes only itself and the platform"
  "^src/(launcher|installer|wizard)/!-!^(transport|device|mpi)/!-!the programs beside the library share only the platform layer"
  "^src/!^src/(host|installer|wizard)/!^host/!-!only the administration programs run on the simulated host"
  "^tests/!^tests/(unit/device|device_jobs)/!^device/(packet|flow|protocols?|channel)[.]h$!-!only the device's own tests see its packets, flow, protocols and channel"
)

# The folders of the MPI layer, one level a line from the bottom up: a folder includes its own
# files and those of the levels below it, never a folder of its own level or one above.
set(mpi_levels
  "core"
  "group|info|datatype|attr"
  "comm"
  "pt2pt"
  "coll"
  "env"
  "fortran"
)
string(REPLACE "|" ", " mpi_order "${mpi_levels}")
string(REPLACE ";" " < " mpi_order "${mpi_order}")
set(own_and_above "${mpi_levels}")
foreach(level IN LISTS mpi_levels)
  string(REPLACE ";" "|" own_and_above_pattern "${own_and_above}")
  string(REPLACE "|" ";" folders "${level}")
  foreach(folder IN LISTS folders)
    list(APPEND rules
         "^src/mpi/${folder}/!-!^mpi/(${own_and_above_pattern})/!^mpi/${folder}/!the MPI layer's folders include only down: ${mpi_order}")
  endforeach()
  list(REMOVE_AT own_and_above 0)
endforeach()

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P include_check.cmake")
endif()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/src/*.c"
     "${ROOT}/src/*.def" "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp" "${ROOT}/tests/*.c")
set(failures "")
foreach(file IN LISTS files)
  file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    foreach(rule IN LISTS rules)
      string(REPLACE "!" ";" fields "${rule}")
      list(GET fields 0 covered)
      list(GET fields 1 left_out)
      list(GET fields 2 forbidden)
      list(GET fields 3 allowed)
      list(GET fields 4 reason)
      if(NOT file MATCHES "${covered}" OR NOT included MATCHES "${forbidden}")
        continue()
      endif()
      if(NOT left_out STREQUAL "-" AND file MATCHES "${left_out}")
        continue()
      endif()
      if(NOT allowed STREQUAL "-" AND included MATCHES "${allowed}")
        continue()
      endif()
      string(APPEND failures "${file}: includes \"${included}\": ${reason}\n")
    endforeach()
  endforeach()
endforeach()

# Printed as they are (a fatal message would be wrapped), one offending include a line.
if(failures)
  message(NOTICE "${failures}")
  message(FATAL_ERROR "include directions broken")
endif()
