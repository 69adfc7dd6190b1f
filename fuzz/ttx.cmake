# The pattern file module (*.ttx), through the plug-in host.
tobra_fuzz_target(ttx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ttx_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
