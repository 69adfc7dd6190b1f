# The X bitmap reader on gzip input (".xbm.gz"), through the plug-in host.
tobra_fuzz_target(xbmgz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xbmgz_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
