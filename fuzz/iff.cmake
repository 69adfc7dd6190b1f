# The .iff reader of the miscie module, through the plug-in host.
tobra_fuzz_target(iff SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/iff_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
