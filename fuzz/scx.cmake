# The ColoRIX reader, through the plug-in host.
tobra_fuzz_target(scx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scx_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
