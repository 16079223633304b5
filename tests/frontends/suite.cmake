# frontends_tests: command-line tests of smfdump and smfcopy, which run the
# programs of this build.
set(suite_requires smfdump smfcopy)
set(suite_definitions
  SMFDUMP_PATH="$<TARGET_FILE:smfdump>"
  SMFCOPY_PATH="$<TARGET_FILE:smfcopy>"
  FRONTENDS_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data"
  EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
set(suite_dependencies smfdump smfcopy)
# The converter's examples join the check against midicsv when the
# converter is built; the test skips them otherwise.
if(TARGET vexolan)
  list(APPEND suite_definitions VEXOLAN_PATH="$<TARGET_FILE:vexolan>")
  list(APPEND suite_dependencies vexolan)
endif()

# Every event's time in smfdump --json against mido's (Debian's python3-mido,
# under Debian's own interpreter), on the converted examples and the corpus's
# multi-track files; skipped where mido is missing.
find_program(NOTAFLUX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOTAFLUX_SYSTEM_PYTHON AND TARGET vexolan)
  file(GLOB corpusmultitrack "${NOTAFLUX_CORPUS_DIR}/drywetmidi/Valid/MultiTrack/*/*.mid")
  add_test(NAME SmfdumpTimes.AgreeWithMido
    COMMAND ${NOTAFLUX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/tempo_against_mido.py
            $<TARGET_FILE:smfdump> --vexolan $<TARGET_FILE:vexolan> ${PROJECT_SOURCE_DIR}/examples
            ${corpusmultitrack})
  set_tests_properties(SmfdumpTimes.AgreeWithMido PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
