# The .exr reader of the hdr module, through the plug-in host.
tobra_fuzz_target(exr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/exr_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
