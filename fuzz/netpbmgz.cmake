# The Netpbm readers on gzip input, through the plug-in host.
tobra_fuzz_target(netpbmgz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netpbmgz_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
