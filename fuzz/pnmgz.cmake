# The Netpbm readers on gzip input (".pnm.gz"), through the plug-in host.
tobra_fuzz_target(pnmgz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pnmgz_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
