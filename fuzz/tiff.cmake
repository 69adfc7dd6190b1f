# The TIFF reader, through the plug-in host.
tobra_fuzz_target(tiff SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tiff_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
