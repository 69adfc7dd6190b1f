# The .pfm reader of the hdr module, through the plug-in host.
tobra_fuzz_target(pfm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pfm_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
