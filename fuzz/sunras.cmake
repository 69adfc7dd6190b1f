# The Sun raster reader, through the plug-in host.
tobra_fuzz_target(sunras SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sunras_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
