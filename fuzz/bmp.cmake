# The bitmap reader, through the plug-in host.
tobra_fuzz_target(bmp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bmp_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
