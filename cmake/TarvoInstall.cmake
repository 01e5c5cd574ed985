# What `cmake --install` lays out under the prefix: the four library builds in lib/, the
# headers in include/, tarvorun in bin/ and the pkg-config file in lib/pkgconfig/, which
# finds the prefix from where it lies.
install(TARGETS tarvo_tcpd tarvo_tcp ptarvo_tcpd ptarvo_tcp LIBRARY DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/include/mpi.h ${CMAKE_SOURCE_DIR}/include/mpif.h
        DESTINATION include)
install(TARGETS tarvorun RUNTIME DESTINATION bin)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvo.pc.in ${CMAKE_BINARY_DIR}/tarvo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tarvo.pc DESTINATION lib/pkgconfig)
