# The reader of gradient files (*.grd).
tobra_fuzz_target(gradient SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gradient_fuzz.cpp LIBS system)
