# The Targa reader, through the plug-in host.
tobra_fuzz_target(tga SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tga_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
