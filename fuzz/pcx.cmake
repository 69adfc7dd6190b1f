# The PCX reader, through the plug-in host.
tobra_fuzz_target(pcx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pcx_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
