# notaflux_manpage(target "one-line description"): the program's manual
# page, made from its --help and --version by help2man when that is there
# (Debian package help2man), built with the program and installed to
# share/man/man1. Without help2man the programs build without pages, with a
# note once.
find_program(HELP2MAN_PROGRAM help2man)
if(NOT HELP2MAN_PROGRAM)
  message(STATUS "notaflux: help2man not found: the programs are built without manual pages")
endif()

function(notaflux_manpage target description)
  if(NOT HELP2MAN_PROGRAM)
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${HELP2MAN_PROGRAM} --no-info --name ${description} --output ${page} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    COMMENT "Making the manual page ${target}.1"
    VERBATIM)
  add_custom_target(${target}_manpage ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
