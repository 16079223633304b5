# The notes as the library pairs them (tools/notesdump), against a pairing
# of mido's messages.
add_executable(notesdump ${CMAKE_CURRENT_LIST_DIR}/tools/notesdump.cpp)
target_link_libraries(notesdump PRIVATE notaflux::notaflux)
notaflux_add_mido_check(Notes.AgreeWithMido ${CMAKE_CURRENT_LIST_DIR}/notes_against_mido.py notesdump)

# The schedule of the merged walk is tested on its own, from its internal
# header.
set(suite_include_dirs ${PROJECT_SOURCE_DIR}/notaflux/src)
