# The Netpbm readers (P1 to P6, plain and raw), through the plug-in host.
tobra_fuzz_target(netpbm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/netpbm_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
