# The Photo CD reader, through the plug-in host.
tobra_fuzz_target(pcd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pcd_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
