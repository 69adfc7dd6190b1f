# The X pixmap reader, through the plug-in host.
tobra_fuzz_target(xpm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xpm_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
