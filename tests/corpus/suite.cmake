# corpus_tests: modediff.h of the fuzz targets says where reads held whole
# and through the window may part.
set(suite_include_dirs ${PROJECT_SOURCE_DIR}/fuzz)
