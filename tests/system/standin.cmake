# The stand-in for the package's own programs (standin.cpp). Built with the plain build too:
# the tests use it, and so does an install by hand on a simulated host.
add_executable(tarvo_standin ${CMAKE_CURRENT_LIST_DIR}/standin.cpp)
target_link_libraries(tarvo_standin PRIVATE tarvo_host)
