# The include check itself: a tree with one include each, checked alone. Every forbidden
# direction must fail and name the file; every include a layer may make must pass.
# cmake -DCHECK=<include_check.cmake> -DWORK=<scratch directory> -P include_check_cases.cmake
#
# Each case: including file | included path | pass or fail.
set(cases
  "src/platform/event.cpp|transport/report.h|fail"
  "src/platform/registry.cpp|mpi.h|fail"
  "src/platform/named_event.cpp|host/drives.h|fail"
  "src/platform/eventlog.cpp|platform/registry.h|pass"
  "src/host/files.cpp|platform/registry.h|pass"
  "src/host/services.cpp|host/service_store.h|pass"
  "src/host/child_process.cpp|platform/detail/object.h|fail"
  "src/host/services.cpp|transport/report.h|fail"
  "src/host/drives.cpp|installer/names.h|fail"
  "src/transport/eventlog.cpp|host/services.h|fail"
  "src/transport/eventlog.cpp|platform/eventlog.h|pass"
  "src/device/device.cpp|host/scaled_time.h|fail"
  "src/mpi/env/init.cpp|host/files.h|fail"
  "src/exports/gen_exports.cpp|host/error_text.h|fail"
  "src/launcher/job.cpp|host/child_process.h|fail"
  "src/installer/work.cpp|host/services.h|pass"
  "src/installer/work.cpp|platform/eventlog.h|pass"
  "src/wizard/install_run.cpp|host/drives.h|pass"
  "src/wizard/terminal_front_end.cpp|platform/detail/object.h|fail"
  "src/platform/detail/object.h|device/mpid.h|fail"
  "src/platform/thread.cpp|platform/detail/object.h|pass"
  "src/transport/startup.cpp|device/world.h|fail"
  "src/transport/startup.cpp|mpi/core/raise.h|fail"
  "src/transport/startup.cpp|platform/argv_compact.h|pass"
  "src/device/transfer.cpp|mpi/datatype/datatype.h|fail"
  "src/device/transport_binding.cpp|transport/msg_queue.h|fail"
  "src/device/transport_binding.cpp|transport/transport.h|pass"
  "src/device/eager.cpp|device/packet.h|pass"
  "src/mpi/pt2pt/send.cpp|device/transfer.h|fail"
  "src/mpi/env/options.cpp|device/queue.h|fail"
  "src/mpi/env/environment.cpp|transport/transport.h|fail"
  "src/mpi/pt2pt/send.cpp|device/mpid.h|pass"
  "src/mpi/coll/landing.cpp|device/mpid.h|fail"
  "src/mpi/coll/landing.cpp|mpi/pt2pt/request.h|pass"
  "src/exports/gen_exports.cpp|device/world.h|fail"
  "src/transport/startup.cpp|platform/detail/object.h|fail"
  "src/launcher/job.cpp|platform/detail/handle_table.h|fail"
  "src/launcher/job.cpp|transport/wire.h|fail"
  "src/launcher/job.cpp|mpi/core/raise.h|fail"
  "src/installer/service.cpp|device/mpid.h|fail"
  "tests/unit/pt2pt/send_test.cpp|device/packet.h|fail"
  "tests/unit/coll/coll_fixture.h|device/protocols.h|fail"
  "tests/mpi/pair.c|device/flow.h|fail"
  "tests/unit/device/flow_test.cpp|device/flow.h|pass"
  "tests/device_jobs/device_rank.cpp|device/channel.h|pass"
  "src/launcher/job.cpp|platform/thread.h|pass"
  "src/mpi/core/handle_table.cpp|mpi/comm/communicator.h|fail"
  "src/mpi/core/errhandler.cpp|mpi/core/communicator_record.h|pass"
  "src/mpi/datatype/predefined.h|mpi/fortran/glue.h|fail"
  "src/mpi/group/group_free.cpp|mpi/env/startup.h|fail"
  "src/mpi/info/info.cpp|mpi/group/group.h|fail"
  "src/mpi/attr/keyval.cpp|mpi/core/fortran_logical.h|pass"
  "src/mpi/attr/attr_tree.cpp|mpi/comm/communicator.h|fail"
  "src/mpi/comm/comm_free.cpp|mpi/pt2pt/request.h|fail"
  "src/mpi/comm/communicator.cpp|mpi/attr/attr_tree.h|pass"
  "src/mpi/pt2pt/isend.cpp|mpi/env/debugger.h|fail"
  "src/mpi/pt2pt/isend.cpp|mpi/datatype/datatype.h|pass"
  "src/mpi/coll/op.cpp|mpi/env/options.h|fail"
  "src/mpi/coll/landing.cpp|mpi/pt2pt/isend.h|pass"
  "src/mpi/env/objects.cpp|mpi/fortran/glue.h|fail"
  "src/mpi/env/objects.cpp|mpi/coll/op.h|pass"
  "src/mpi/fortran/requests.cpp|mpi/pt2pt/request.h|pass"
)

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 file)
  list(GET fields 1 included)
  list(GET fields 2 expected)
  set(tree "${WORK}/tree")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/${file}" "// a case of the include check\n#include \"${included}\"\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "fail")
    string(FIND "${output}" "${file}: includes \"${included}\"" named)
    if(result EQUAL 0 OR named EQUAL -1)
      string(APPEND failures "${file} including ${included} was not refused:\n${output}\n")
    endif()
  elseif(NOT result EQUAL 0)
    string(APPEND failures "${file} including ${included} was refused:\n${output}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}/tree")

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
