# The JPEG reader, through the plug-in host.
tobra_fuzz_target(jpeg SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/jpeg_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
