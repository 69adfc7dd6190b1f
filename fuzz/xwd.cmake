# The X window dump reader, through the plug-in host.
tobra_fuzz_target(xwd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xwd_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
