# The .ico reader of the miscie module, through the plug-in host.
tobra_fuzz_target(ico SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ico_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
