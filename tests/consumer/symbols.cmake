# Every symbol the library defines for others lies in namespace notaflux:
# the names of its functions, variables, virtual tables and type
# information. In a static library, template instances of the C++
# standard library that the compiler emits as weak symbols, and its
# runtime's, are no names of ours; a shared library exports none of them
# (its dynamic symbol table is read).
#   cmake -DNM=nm -DLIBRARY=libnotaflux.a -P symbols.cmake
#   cmake -DNM=nm -DLIBRARY=libnotaflux.so -P symbols.cmake
set(dynamic OFF)
set(table --extern-only)
if(LIBRARY MATCHES "\\.so(\\.[0-9]+)*$")
  set(dynamic ON)
  set(table --dynamic)
endif()
execute_process(COMMAND ${NM} -C --defined-only ${table} ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(foreign)
set(count 0)
foreach(line IN LISTS lines)
  # "ADDRESS TYPE NAME"; archive member headers and blank lines have no type
  if(NOT line MATCHES "^[0-9a-f]* ([A-Za-z]) (.*)$")
    continue()
  endif()
  set(type ${CMAKE_MATCH_1})
  set(name "${CMAKE_MATCH_2}")
  math(EXPR count "${count} + 1")
  # the qualified name, before any template arguments or parameters
  # (a template function's name comes behind its return type)
  if(name MATCHES "^[^(<]*notaflux::" OR name MATCHES " for notaflux::")
    continue()
  endif()
  # weak copies of the C++ library's inline code, which an unoptimised
  # build emits (templates, char_traits, placement new and delete)
  if(NOT dynamic AND type MATCHES "^[WVu]$" AND (name MATCHES "std::" OR name MATCHES "__gnu_cxx::" OR
                                                 name MATCHES "^operator (new|delete)" OR
                                                 name MATCHES "^DW\\.ref\\.__gxx_personality"))
    continue()
  endif()
  # what a sanitizer build adds (AddressSanitizer's one-definition markers)
  if(name MATCHES "^__(odr_)?asan" OR name MATCHES "^__ubsan" OR name MATCHES "^__sancov")
    continue()
  endif()
  list(APPEND foreign "${type} ${name}")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no symbols read from ${LIBRARY}")
endif()
if(foreign)
  list(JOIN foreign "\n  " text)
  message(FATAL_ERROR "symbols outside namespace notaflux:\n  ${text}")
endif()
if(dynamic)
  message(STATUS "${count} symbols exported, all in namespace notaflux")
else()
  message(STATUS "${count} symbols, all in namespace notaflux or the standard library's")
endif()
