# The X pixmap reader on gzip input (".xpm.gz"), through the plug-in host.
tobra_fuzz_target(xpmgz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/xpmgz_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
