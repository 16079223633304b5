# The notes as the library pairs them (tools/notesdump), against a pairing
# of mido's messages on the converted examples and the corpus's multi-track
# files; skipped where Debian's python3-mido is missing.
add_executable(notesdump ${CMAKE_CURRENT_LIST_DIR}/tools/notesdump.cpp)
target_link_libraries(notesdump PRIVATE notaflux::notaflux)
find_program(NOTAFLUX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOTAFLUX_SYSTEM_PYTHON AND TARGET vexolan)
  file(GLOB corpusmultitrack "${NOTAFLUX_CORPUS_DIR}/drywetmidi/Valid/MultiTrack/*/*.mid")
  add_test(NAME Notes.AgreeWithMido
    COMMAND ${NOTAFLUX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/notes_against_mido.py
            $<TARGET_FILE:notesdump> --vexolan $<TARGET_FILE:vexolan> ${PROJECT_SOURCE_DIR}/examples
            ${corpusmultitrack})
  set_tests_properties(Notes.AgreeWithMido PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
