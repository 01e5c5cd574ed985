# The MPI library is one source tree compiled four times: debug and release, each with the
# standard (MPI_) or the profiling (PMPI_) names. Component folders add their files with
# tarvo_library_sources(); src/CMakeLists.txt then calls tarvo_add_library_builds() once.

set(TARVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TARVO_GENERATED_DIR}/exports)

function(tarvo_library_sources)
  foreach(file IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY TARVO_LIBRARY_SOURCES
                 ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
endfunction()

# Libraries every build of the MPI library links (the platform layer, threads, ...).
function(tarvo_library_link)
  set_property(GLOBAL APPEND PROPERTY TARVO_LIBRARY_LINKS ${ARGN})
endfunction()

# Generates, from the export table, the version script of one build and the list of names the
# export test expects of it.
function(tarvo_export_files build)
  set(map ${TARVO_GENERATED_DIR}/exports/${build}.map)
  set(list ${TARVO_GENERATED_DIR}/exports/${build}.list)
  add_custom_command(
    OUTPUT ${map} ${list}
    COMMAND tarvo_exports map ${build} ${map}
    COMMAND tarvo_exports list ${build} ${list}
    DEPENDS tarvo_exports
    COMMENT "Export table for ${build}")
  add_custom_target(${build}_exports DEPENDS ${map} ${list})
endfunction()

function(tarvo_add_library_build build debug profiling)
  get_property(sources GLOBAL PROPERTY TARVO_LIBRARY_SOURCES)
  get_property(links GLOBAL PROPERTY TARVO_LIBRARY_LINKS)

  set(objects ${build}_objects)
  add_library(${objects} OBJECT ${sources})
  set_target_properties(${objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    Fortran_MODULE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${build}_modules)
  target_include_directories(${objects} PUBLIC
    ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${objects} PUBLIC
    TARVO_DEBUG=${debug} TARVO_PROFILING=${profiling})
  if(debug)
    target_compile_options(${objects} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O0 -g>)
  else()
    target_compile_options(${objects} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O2>)
  endif()
  if(profiling)
    # Every MPI_ routine name, defined or called, becomes its PMPI_ name.
    target_compile_options(${objects} PUBLIC
      $<$<COMPILE_LANGUAGE:C,CXX>:-include ${TARVO_GENERATED_DIR}/pmpi_names.h>)
    add_dependencies(${objects} tarvo_pmpi_names)
  endif()
  target_link_libraries(${objects} PUBLIC ${links})

  tarvo_export_files(${build})
  add_library(${build} SHARED $<TARGET_OBJECTS:${objects}>)
  add_dependencies(${build} ${build}_exports)
  target_link_libraries(${build} PRIVATE ${links})
  target_link_options(${build} PRIVATE
    -Wl,--version-script=${TARVO_GENERATED_DIR}/exports/${build}.map
    -Wl,--no-undefined)
  set_target_properties(${build} PROPERTIES
    LINK_DEPENDS ${TARVO_GENERATED_DIR}/exports/${build}.map)
  target_include_directories(${build} INTERFACE ${CMAKE_SOURCE_DIR}/include)
  # The install and its CMake package take the builds from this list.
  set_property(GLOBAL APPEND PROPERTY TARVO_LIBRARY_BUILDS ${build})
endfunction()

function(tarvo_add_library_builds)
  add_custom_command(
    OUTPUT ${TARVO_GENERATED_DIR}/pmpi_names.h
    COMMAND tarvo_exports rename ${TARVO_GENERATED_DIR}/pmpi_names.h
    DEPENDS tarvo_exports
    COMMENT "Profiling name table")
  add_custom_target(tarvo_pmpi_names DEPENDS ${TARVO_GENERATED_DIR}/pmpi_names.h)

  #                      build        debug profiling
  tarvo_add_library_build(tarvo_tcpd  1     0)
  tarvo_add_library_build(tarvo_tcp   0     0)
  tarvo_add_library_build(ptarvo_tcpd 1     1)
  tarvo_add_library_build(ptarvo_tcp  0     1)

  # Unit tests link the debug build's objects directly, internal names included.
  add_library(tarvo_internal STATIC)
  target_link_libraries(tarvo_internal PUBLIC tarvo_tcpd_objects)
endfunction()
