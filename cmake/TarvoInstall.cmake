# What `cmake --install` lays out under the prefix: the four library builds in lib/, the
# headers in include/, tarvorun (also as mpiexec and mpirun) and the compiler wrappers mpicc,
# mpif77 and mpif90 in bin/, the pkg-config file in lib/pkgconfig/ and the CMake package in
# lib/cmake/tarvo/. The installed wrappers, the pkg-config file and the package find the
# prefix from where they lie.
get_property(TARVO_LIBRARY_BUILDS GLOBAL PROPERTY TARVO_LIBRARY_BUILDS)
install(TARGETS ${TARVO_LIBRARY_BUILDS} LIBRARY DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/include/mpi.h ${CMAKE_SOURCE_DIR}/include/mpif.h
        DESTINATION include)
install(TARGETS tarvorun RUNTIME DESTINATION bin)
# tarvorun's other names (mpiexec, mpirun), whose build links src/launcher makes.
get_property(launcher_names GLOBAL PROPERTY TARVO_LAUNCHER_NAMES)
foreach(name IN LISTS launcher_names)
  install(CODE "file(CREATE_LINK tarvorun \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${name}\" SYMBOLIC)")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvo.pc.in ${CMAKE_BINARY_DIR}/tarvo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tarvo.pc DESTINATION lib/pkgconfig)

# The compiler wrappers, one template: the build's own in build/bin (this tree's headers and
# libraries), the install's relative to where it lies.
set(wrapper_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
#  name | language | compiler variable | default compiler | extra compile flags
set(tarvo_wrappers
  "mpicc|C|TARVO_CC|cc|"
  "mpif77|Fortran 77|TARVO_F77|gfortran| -fallow-argument-mismatch"
  "mpif90|Fortran 90|TARVO_F90|gfortran| -fallow-argument-mismatch")
foreach(wrapper IN LISTS tarvo_wrappers)
  string(REPLACE "|" ";" fields "${wrapper}")
  list(GET fields 0 TARVO_WRAPPER_NAME)
  list(GET fields 1 TARVO_WRAPPER_LANGUAGE)
  list(GET fields 2 TARVO_WRAPPER_VARIABLE)
  list(GET fields 3 TARVO_WRAPPER_DEFAULT)
  list(LENGTH fields field_count)
  set(TARVO_WRAPPER_FLAGS "")
  if(field_count GREATER 4)
    list(GET fields 4 TARVO_WRAPPER_FLAGS)
  endif()
  set(TARVO_WRAPPER_INCLUDEDIR "'${CMAKE_SOURCE_DIR}/include'")
  set(TARVO_WRAPPER_LIBDIR "'${CMAKE_LIBRARY_OUTPUT_DIRECTORY}'")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/compiler_wrapper.in
                 ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${TARVO_WRAPPER_NAME} @ONLY
                 FILE_PERMISSIONS ${wrapper_permissions})
  set(TARVO_WRAPPER_INCLUDEDIR "\"$prefix/include\"")
  set(TARVO_WRAPPER_LIBDIR "\"$prefix/lib\"")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/compiler_wrapper.in
                 ${CMAKE_BINARY_DIR}/install/${TARVO_WRAPPER_NAME} @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/install/${TARVO_WRAPPER_NAME} DESTINATION bin)
endforeach()

include(CMakePackageConfigHelpers)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvoConfig.cmake.in
               ${CMAKE_BINARY_DIR}/install/tarvoConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/tarvoConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/tarvoConfig.cmake
              ${CMAKE_BINARY_DIR}/install/tarvoConfigVersion.cmake
        DESTINATION lib/cmake/tarvo)
