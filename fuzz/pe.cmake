# The .dll reader of the miscie module, through the plug-in host.
tobra_fuzz_target(pe SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pe_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
