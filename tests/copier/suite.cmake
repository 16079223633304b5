# The strict structural check of tests/property, for copies that must be well-formed.
set(suite_libraries notaflux_propertychecks)
