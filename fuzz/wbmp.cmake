# The Wireless Bitmap reader, through the plug-in host.
tobra_fuzz_target(wbmp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wbmp_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
