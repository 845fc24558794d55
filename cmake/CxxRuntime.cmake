# DAE_CXX_RUNTIME_LIBRARIES: the libraries the C++ compiler driver adds to
# a link and the C driver does not, that is the C++ run-time library of
# whichever compiler and standard library build this tree (libstdc++ with
# g++, libc++ with clang's).  A program linked by the C or Fortran driver
# needs them to link the static libdae.
set(DAE_CXX_RUNTIME_LIBRARIES "")
foreach(_dae_library ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT _dae_library IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT _dae_library STREQUAL "m")
    list(APPEND DAE_CXX_RUNTIME_LIBRARIES ${_dae_library})
  endif()
endforeach()
