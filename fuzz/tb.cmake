# The native layered format reader, through the plug-in host.
tobra_fuzz_target(tb SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tb_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
