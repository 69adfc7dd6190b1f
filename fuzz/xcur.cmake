# The X cursor reader, through the plug-in host.
tobra_fuzz_target(xcur SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xcur_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
