# The resource library readers: gradients, patterns, mixers, layer styles.
tobra_fuzz_target(resources SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources_fuzz.cpp LIBS system)
