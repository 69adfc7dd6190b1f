# The X bitmap reader, through the plug-in host.
tobra_fuzz_target(xbm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xbm_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
