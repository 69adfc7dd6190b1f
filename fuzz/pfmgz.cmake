# The floatmap reader on gzip input (".pfm.gz"), through the plug-in host.
tobra_fuzz_target(pfmgz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pfmgz_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
