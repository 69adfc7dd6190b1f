# The Netpbm readers on gzip input (".pbm.gz"), through the plug-in host.
tobra_fuzz_target(pbmgz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pbmgz_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
