# The layout record read from a module library's file before it is loaded.
tobra_fuzz_target(moduleabi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/moduleabi_fuzz.cpp LIBS plugins)
