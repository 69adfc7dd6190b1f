# The reader of dropped file lists.
tobra_fuzz_target(droplist SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/droplist_fuzz.cpp LIBS platform)
