# The reader of GNU message catalogues (.mo).
tobra_fuzz_target(catalogue SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_fuzz.cpp LIBS system)
