# Install rules: the library, the public headers, the Fortran module's
# source, the CMake package `dae` (dae::dae, dae::fortran, dae::fortran_krylov,
# dae::strict_fp)
# and the pkg-config file dae.pc.
include(CMakePackageConfigHelpers)

set(DAE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/dae)

install(TARGETS dae dae_fortran dae_fortran_krylov dae_strict_fp EXPORT daeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Every public header, whatever the folder holds when installing.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/Lib/Dae/include/dae
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(FILES ${PROJECT_SOURCE_DIR}/Lib/Dae/fortran/dae.f90
  ${PROJECT_SOURCE_DIR}/Lib/Dae/fortran/dae_krylov.f90
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dae/fortran)

install(EXPORT daeTargets NAMESPACE dae:: DESTINATION ${DAE_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/daeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/daeConfig.cmake
  INSTALL_DESTINATION ${DAE_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/daeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/daeConfig.cmake
  ${PROJECT_BINARY_DIR}/daeConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/DaeBlas.cmake
  DESTINATION ${DAE_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the file itself, so that the installed tree
# works wherever `cmake --install --prefix` put it.  A static libdae needs
# its dependencies on every link line; a shared one carries them itself.
file(RELATIVE_PATH DAE_PC_TO_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DAE_PC_TO_PREFIX "${DAE_PC_TO_PREFIX}")
# A program linked by hand with the C or Fortran driver also needs the C++
# run-time libraries.  (With DAE_BLAS=builtin there is no BLAS to name.)
set(DAE_PC_CXX_RUNTIME "")
foreach(library ${DAE_CXX_RUNTIME_LIBRARIES})
  string(APPEND DAE_PC_CXX_RUNTIME " -l${library}")
endforeach()
set(DAE_PC_DEPENDENCIES "${DAE_BLAS_LINK_FLAGS}${DAE_KLU_LINK_FLAGS}${DAE_PC_CXX_RUNTIME} -pthread -lm")
string(STRIP "${DAE_PC_DEPENDENCIES}" DAE_PC_DEPENDENCIES)
if(DAE_LIBRARY_IS_SHARED)
  set(DAE_PC_LIBS "")
  set(DAE_PC_LIBS_PRIVATE "${DAE_PC_DEPENDENCIES}")
else()
  set(DAE_PC_LIBS " ${DAE_PC_DEPENDENCIES}")
  set(DAE_PC_LIBS_PRIVATE "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/dae.pc.in ${PROJECT_BINARY_DIR}/dae.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dae.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
