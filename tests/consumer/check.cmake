# The installed package as a user's project meets it, one step per ctest
# entry (cmake -P this file, with -D settings):
#   STEP=install-build  install the build tree BUILD into PREFIX
#   STEP=install-shared configure SOURCE as a shared library alone in WORK,
#                       build it and install it into PREFIX
#   STEP=find_package   build the consumer project against PREFIX with
#                       find_package(notaflux) in WORK and run it
#   STEP=pkg-config     compile the consumer with the flags pkg-config gives
#                       for PREFIX in WORK and run it
# CXX, GENERATOR, BUILD_TYPE, LIBDIR (as installed) and VERSION come from
# the build that runs the check; PKG_CONFIG is the pkg-config program.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# The consumer writes a one-note file and reads it back. The pkg-config
# build carries no run path, so a shared library is found through
# LD_LIBRARY_PATH; the find_package build has the run path CMake gives it.
function(run_consumer program)
  set(environment)
  if(ARGN STREQUAL "LIBRARY_PATH")
    set(library_path "${PREFIX}/${LIBDIR}")
    if(DEFINED ENV{LD_LIBRARY_PATH})
      string(APPEND library_path ":$ENV{LD_LIBRARY_PATH}")
    endif()
    set(environment "LD_LIBRARY_PATH=${library_path}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${environment} ${program} ${WORK}/one.mid
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message(STATUS "${program}: ${out}${err}")
  if(NOT status EQUAL 0 OR NOT out MATCHES "^notaflux ${VERSION}.*: 1 note\n$")
    message(FATAL_ERROR "the consumer did not read back its note (status ${status})")
  endif()
endfunction()

set(config)
if(BUILD_TYPE)
  set(config --config ${BUILD_TYPE})
endif()

if(STEP STREQUAL "install-build")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} ${config})
elseif(STEP STREQUAL "install-shared")
  file(REMOVE_RECURSE ${PREFIX} ${WORK})
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_INSTALL_LIBDIR=${LIBDIR} -DBUILD_SHARED_LIBS=ON
      -DNOTAFLUX_BUILD_TESTS=OFF -DNOTAFLUX_BUILD_BENCH=OFF
      -DNOTAFLUX_BUILD_PROGRAMS=OFF -DNOTAFLUX_BUILD_FUZZ=OFF -DNOTAFLUX_BUILD_PYTHON=OFF)
  run(${CMAKE_COMMAND} --build ${WORK} --parallel 8 ${config})
  run(${CMAKE_COMMAND} --install ${WORK} --prefix ${PREFIX} ${config})
  string(REGEX MATCH "^[0-9]+" major ${VERSION})
  if(NOT EXISTS ${PREFIX}/${LIBDIR}/libnotaflux.so.${major})
    message(FATAL_ERROR "no libnotaflux.so.${major} in ${PREFIX}/${LIBDIR}")
  endif()
elseif(STEP STREQUAL "find_package")
  file(REMOVE_RECURSE ${WORK})
  run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
  # The package this prefix holds, not one installed elsewhere.
  file(STRINGS ${WORK}/CMakeCache.txt found REGEX "^notaflux_DIR:")
  string(REGEX REPLACE "^[^=]*=" "" found "${found}")
  file(REAL_PATH ${PREFIX} prefix_path)
  file(REAL_PATH ${found} found_path)
  string(FIND ${found_path} ${prefix_path}/ at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "find_package(notaflux) found ${found}, not the package in ${PREFIX}")
  endif()
  run(${CMAKE_COMMAND} --build ${WORK} ${config})
  run_consumer(${WORK}/consumer)
elseif(STEP STREQUAL "pkg-config")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  run(${PKG_CONFIG} --atleast-version=${VERSION} notaflux)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs notaflux
                  RESULT_VARIABLE status OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config found no notaflux in ${PREFIX}/${LIBDIR}/pkgconfig")
  endif()
  message(STATUS "pkg-config --cflags --libs notaflux: ${flags}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++17 ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${flags} -o ${WORK}/consumer)
  run_consumer(${WORK}/consumer LIBRARY_PATH)
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
