# score_tests: scorediff.h of the fuzz targets logs a score and a walk of
# the callback reader alike.
set(suite_include_dirs ${PROJECT_SOURCE_DIR}/fuzz)
