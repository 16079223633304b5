# converter_tests: the decoder's value readers and timing directly, the
# recording coder and the encoder in process, and the programs vexolan,
# vexolan-encode and make_examples run as a user runs them.
set(suite_requires vexolan vexolan-encode make_examples vexolan_decoder vexolan_encoder)
set(suite_libraries vexolan_decoder vexolan_encoder)
set(suite_definitions
  VEXOLAN_PATH="$<TARGET_FILE:vexolan>"
  VEXOLAN_ENCODE_PATH="$<TARGET_FILE:vexolan-encode>"
  MAKE_EXAMPLES_PATH="$<TARGET_FILE:make_examples>"
  VEXOLAN_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
  MIDICSV_PATH="/usr/bin/midicsv"
  VEXOLAN_MANPAGE="${PROJECT_SOURCE_DIR}/converter/vexolan.1")
set(suite_dependencies vexolan vexolan-encode make_examples)

# Round trips through vexolan-encode and vexolan read by mido alone
# (Debian's python3-mido under Debian's own interpreter): the converted
# examples and the corpus's valid files, each in one of four recording
# formats in turn; skipped where mido is missing.
# A sanitizer build's programs run many times slower: there every other
# file is taken.
find_program(NOTAFLUX_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOTAFLUX_SYSTEM_PYTHON)
  file(GLOB_RECURSE corpusvalid "${NOTAFLUX_CORPUS_DIR}/drywetmidi/Valid/*.mid")
  set(midosample 1)
  if(NOTAFLUX_SANITIZE)
    set(midosample 2)
  endif()
  add_test(NAME EncodeRoundTrip.AgreesWithMido
    COMMAND ${NOTAFLUX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/encode_against_mido.py
            $<TARGET_FILE:vexolan-encode> $<TARGET_FILE:vexolan> --examples ${PROJECT_SOURCE_DIR}/examples
            --sample ${midosample} ${corpusvalid})
  set_tests_properties(EncodeRoundTrip.AgreesWithMido PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS peer)
  # The same with fourth notes spread onto free channels: none lost where
  # a channel is free, each taken channel in its source's state.
  add_test(NAME EncodeRoundTrip.SpreadAgreesWithMido
    COMMAND ${NOTAFLUX_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/encode_against_mido.py
            $<TARGET_FILE:vexolan-encode> $<TARGET_FILE:vexolan> --examples ${PROJECT_SOURCE_DIR}/examples
            --sample ${midosample} --spread ${corpusvalid})
  set_tests_properties(EncodeRoundTrip.SpreadAgreesWithMido PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS peer)
endif()
