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

# Every event's time in smfdump --json against mido's.
notaflux_add_mido_check(SmfdumpTimes.AgreeWithMido ${CMAKE_CURRENT_LIST_DIR}/tempo_against_mido.py smfdump)

# smfbuild's and smfroll's tests run the programs of this build, and so
# do the tests of how every program that writes a file puts it in place.
foreach(program smfbuild smfroll vexolan-encode)
  if(TARGET ${program})
    string(TOUPPER ${program} upper)
    string(REPLACE "-" "_" upper ${upper})
    list(APPEND suite_definitions ${upper}_PATH="$<TARGET_FILE:${program}>")
    list(APPEND suite_dependencies ${program})
  endif()
endforeach()
# smfroll's SVG and page in headless Chromium (Debian package chromium), and
# its PNG: notes where they must be; skipped where Chromium cannot start.
find_program(NOTAFLUX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(TARGET smfroll AND TARGET vexolan AND NOTAFLUX_SYSTEM_PYTHON)
  add_test(NAME SmfrollBrowser.NotesWhereTheyMustBe
    COMMAND ${NOTAFLUX_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/browser/roll_in_chromium.py
            --smfroll $<TARGET_FILE:smfroll> --smfdump $<TARGET_FILE:smfdump> --vexolan $<TARGET_FILE:vexolan>
            ${PROJECT_SOURCE_DIR}/examples)
  set_tests_properties(SmfrollBrowser.NotesWhereTheyMustBe PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS peer)
endif()

# smfcopy --repair's tests read the repaired files with the strict check of
# the property tests.
list(APPEND suite_libraries notaflux_propertychecks)
# smfcopy --repair over the corpus's faulty files against mido's reading of
# each, and smfcopy --format's round trips over the valid files and the
# examples against mido's times and events per channel.
if(NOTAFLUX_SYSTEM_PYTHON)
  add_test(NAME SmfcopyRepair.KeepsWhatMidoReads
    COMMAND ${NOTAFLUX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/repair_against_mido.py $<TARGET_FILE:smfcopy>
            ${NOTAFLUX_CORPUS_DIR}/drywetmidi/Invalid ${NOTAFLUX_CORPUS_DIR}/jazz-soft/midi)
  set_tests_properties(SmfcopyRepair.KeepsWhatMidoReads PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS peer)
endif()
if(NOTAFLUX_SYSTEM_PYTHON AND TARGET vexolan)
  add_test(NAME SmfcopyFormat.RoundTripsKeepTimesAndChannels
    COMMAND ${NOTAFLUX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/convert_against_mido.py $<TARGET_FILE:smfcopy>
            --vexolan $<TARGET_FILE:vexolan> ${PROJECT_SOURCE_DIR}/examples
            ${NOTAFLUX_CORPUS_DIR}/drywetmidi/Valid ${NOTAFLUX_CORPUS_DIR}/jazz-soft/midi)
  set_tests_properties(SmfcopyFormat.RoundTripsKeepTimesAndChannels PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS peer)
endif()
