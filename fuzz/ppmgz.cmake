# The Netpbm readers on gzip input (".ppm.gz"), through the plug-in host.
tobra_fuzz_target(ppmgz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ppmgz_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
