# The level-1 BLAS routines that the LU kernels use, as the imported target
# dae::blas.
#
# Used twice: by the build, and by the installed package's daeConfig.cmake,
# which finds the same kind of BLAS again on the consumer's machine.
#
# DAE_BLAS chooses:
#   builtin    (default) the library's own inline routines
#              (Lib/Dae/src/lu/blas_level1.h), with the reference BLAS's
#              arithmetic and order of operations: the same bits as the
#              reference BLAS, no library to link and no call per operation.
#              dae::blas is then empty.
#   reference  the reference BLAS itself, from its own directory
#              <prefix>/lib/<library architecture>/blas.  The plain libblas.so
#              in the library directory is the system's alternatives link,
#              which may select another BLAS; another implementation may sum
#              in another order or fuse multiply-adds, and the integrator's
#              results must not depend on the machine.  The run path to that
#              directory goes with the link, so programs load the reference
#              BLAS at run time too.
#   any        whichever BLAS CMake's FindBLAS finds (BLA_VENDOR picks one):
#              possibly faster, but results may differ in the last bits from
#              one BLAS to another.
# DAE_REFERENCE_BLAS_LIBRARY may be set to the reference BLAS's file when it
# lies elsewhere.
#
# When nothing fits, the build stops with a message; the package's config
# file (which sets DAE_BLAS_QUIET) gets DAE_BLAS_ERROR instead, so that
# find_package(dae) can report "not found" on its own terms.

if(TARGET dae::blas)
  return()
endif()

if(NOT DEFINED DAE_BLAS OR DAE_BLAS STREQUAL "")
  set(DAE_BLAS builtin)
endif()

if(DAE_BLAS STREQUAL "builtin")
  add_library(dae::blas INTERFACE IMPORTED GLOBAL)
  set(DAE_BLAS_LINK_FLAGS "")
elseif(DAE_BLAS STREQUAL "reference")
  set(_dae_blas_dirs "")
  if(CMAKE_LIBRARY_ARCHITECTURE)
    foreach(_dae_prefix IN LISTS CMAKE_SYSTEM_PREFIX_PATH)
      list(APPEND _dae_blas_dirs "${_dae_prefix}/lib/${CMAKE_LIBRARY_ARCHITECTURE}/blas")
    endforeach()
  endif()
  find_library(DAE_REFERENCE_BLAS_LIBRARY NAMES blas
               PATHS ${_dae_blas_dirs} NO_DEFAULT_PATH
               DOC "The reference BLAS, from its own directory")
  if(NOT DAE_REFERENCE_BLAS_LIBRARY)
    set(DAE_BLAS_ERROR
      "dae: the reference BLAS was not found in its own directory "
      "(searched: ${_dae_blas_dirs}).  Install it (Debian: libblas-dev), "
      "point DAE_REFERENCE_BLAS_LIBRARY at it, or configure with "
      "-DDAE_BLAS=builtin for the library's own routines (the same results).")
    if(NOT DAE_BLAS_QUIET)
      message(FATAL_ERROR "${DAE_BLAS_ERROR}")
    endif()
    return()
  endif()
  get_filename_component(_dae_blas_dir "${DAE_REFERENCE_BLAS_LIBRARY}" DIRECTORY)
  add_library(dae::blas INTERFACE IMPORTED GLOBAL)
  set_target_properties(dae::blas PROPERTIES
    INTERFACE_LINK_LIBRARIES "${DAE_REFERENCE_BLAS_LIBRARY}"
    INTERFACE_LINK_OPTIONS "LINKER:-rpath,${_dae_blas_dir}")
  set(DAE_BLAS_LINK_FLAGS "-Wl,-rpath,${_dae_blas_dir} ${DAE_REFERENCE_BLAS_LIBRARY}")
elseif(DAE_BLAS STREQUAL "any")
  find_package(BLAS)
  if(NOT BLAS_FOUND)
    set(DAE_BLAS_ERROR "dae: DAE_BLAS is 'any' but FindBLAS found no BLAS")
    if(NOT DAE_BLAS_QUIET)
      message(FATAL_ERROR "${DAE_BLAS_ERROR}")
    endif()
    return()
  endif()
  add_library(dae::blas INTERFACE IMPORTED GLOBAL)
  set_target_properties(dae::blas PROPERTIES
    INTERFACE_LINK_LIBRARIES "${BLAS_LIBRARIES}"
    INTERFACE_LINK_OPTIONS "${BLAS_LINKER_FLAGS}")
  list(JOIN BLAS_LIBRARIES " " DAE_BLAS_LINK_FLAGS)
  if(BLAS_LINKER_FLAGS)
    string(PREPEND DAE_BLAS_LINK_FLAGS "${BLAS_LINKER_FLAGS} ")
  endif()
else()
  message(FATAL_ERROR "dae: DAE_BLAS must be 'builtin', 'reference' or 'any', not '${DAE_BLAS}'")
endif()
