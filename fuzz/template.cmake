# The template file reader.
tobra_fuzz_target(template SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/template_fuzz.cpp LIBS system)
