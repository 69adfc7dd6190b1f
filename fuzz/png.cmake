# The PNG reader, through the plug-in host.
tobra_fuzz_target(png SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/png_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
