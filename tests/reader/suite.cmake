# fuzzinput.h: the fuzz targets' memory-block reading, which the tests use too.
set(suite_include_dirs ${PROJECT_SOURCE_DIR}/fuzz)
