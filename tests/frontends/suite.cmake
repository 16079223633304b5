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
