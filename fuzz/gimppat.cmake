# The GIMP pattern reader, through the plug-in host.
tobra_fuzz_target(gimppat SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gimppat_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
