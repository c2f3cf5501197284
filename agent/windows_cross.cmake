# The mingw-w64 cross-build takes the host's header-only libraries. Only their folders are exposed
# (never /usr/include itself, whose C library headers are not the target's).
set(QUORBIT_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host's boost and fmt headers live")
set(_host_headers ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${_host_headers})
foreach(_dir boost fmt)
  if(NOT EXISTS ${QUORBIT_HOST_INCLUDE_DIR}/${_dir})
    message(FATAL_ERROR "${QUORBIT_HOST_INCLUDE_DIR}/${_dir} is missing: install the host's headers")
  endif()
  file(CREATE_LINK ${QUORBIT_HOST_INCLUDE_DIR}/${_dir} ${_host_headers}/${_dir} SYMBOLIC)
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_host_headers})
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_host_headers}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

# One self-contained executable: no libstdc++, libgcc or winpthread DLLs beside it.
add_link_options(-static)
