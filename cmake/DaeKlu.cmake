# The sparse direct solver behind dae::KluSolver: KLU from SuiteSparse, with
# the orderings it calls (AMD, COLAMD), its block triangular form (BTF) and
# SuiteSparse's configuration library.  Debian: libsuitesparse-dev, whose
# headers are in <include>/suitesparse and which ships no CMake package.
#
# DAE_WITH_KLU is ON by default when KLU is found; without it the library is
# built all the same, and dae::KluSolver reports that it is not available.
# The result is the list DAE_KLU_LIBRARIES (full paths, so that the exported
# dae::dae carries them to a consumer of a static libdae without a target of
# its own), the same as DAE_KLU_LINK_FLAGS for dae.pc (empty, or starting
# with a space) and DAE_KLU_INCLUDE_DIR, for the library's own sources only.

find_path(DAE_KLU_INCLUDE_DIR klu.h PATH_SUFFIXES suitesparse
          DOC "The directory of KLU's header klu.h")
set(_dae_klu_found ${DAE_KLU_INCLUDE_DIR})
set(_dae_klu_libraries "")
foreach(_dae_klu_part klu amd colamd btf suitesparseconfig)
  string(TOUPPER ${_dae_klu_part} _dae_klu_upper)
  find_library(DAE_${_dae_klu_upper}_LIBRARY NAMES ${_dae_klu_part}
               DOC "SuiteSparse's ${_dae_klu_part} library, for the sparse solver")
  if(DAE_${_dae_klu_upper}_LIBRARY)
    list(APPEND _dae_klu_libraries ${DAE_${_dae_klu_upper}_LIBRARY})
  else()
    set(_dae_klu_found FALSE)
  endif()
endforeach()
if(_dae_klu_found)
  set(_dae_klu_found ON)
else()
  set(_dae_klu_found OFF)
endif()

option(DAE_WITH_KLU "Build the sparse direct solver dae::KluSolver over SuiteSparse's KLU"
       ${_dae_klu_found})
if(DAE_WITH_KLU AND NOT _dae_klu_found)
  message(FATAL_ERROR "dae: DAE_WITH_KLU is ON but KLU was not found (Debian: "
                      "libsuitesparse-dev; or point DAE_KLU_INCLUDE_DIR and "
                      "DAE_KLU_LIBRARY etc. at it), or configure with -DDAE_WITH_KLU=OFF")
endif()
if(DAE_WITH_KLU)
  set(DAE_KLU_LIBRARIES ${_dae_klu_libraries})
  list(JOIN DAE_KLU_LIBRARIES " " DAE_KLU_LINK_FLAGS)
  string(PREPEND DAE_KLU_LINK_FLAGS " ")
  message(STATUS "dae: sparse solver KLU: ${DAE_KLU_INCLUDE_DIR}/klu.h")
else()
  set(DAE_KLU_LIBRARIES "")
  set(DAE_KLU_LINK_FLAGS "")
  message(STATUS "dae: sparse solver KLU not built (DAE_WITH_KLU=OFF; Debian: "
                 "libsuitesparse-dev); dae::KluSolver reports it is unavailable")
endif()
