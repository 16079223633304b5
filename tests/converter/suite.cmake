# converter_tests: the decoder's value readers and timing directly, and the
# programs vexolan and make_examples run as a user runs them.
set(suite_requires vexolan make_examples vexolan_decoder)
set(suite_libraries vexolan_decoder)
set(suite_definitions
  VEXOLAN_PATH="$<TARGET_FILE:vexolan>"
  MAKE_EXAMPLES_PATH="$<TARGET_FILE:make_examples>"
  VEXOLAN_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
  MIDICSV_PATH="/usr/bin/midicsv")
set(suite_dependencies vexolan make_examples)
