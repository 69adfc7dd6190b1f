# The GIF reader, through the plug-in host.
tobra_fuzz_target(gif SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gif_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
