# The layered-document reader, through the plug-in host.
tobra_fuzz_target(psd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/psd_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
