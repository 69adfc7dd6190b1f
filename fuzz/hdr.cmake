# The .hdr reader of the hdr module, through the plug-in host.
tobra_fuzz_target(hdr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/hdr_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
