# The camera raw import's reading of the converter's picture, through the
# plug-in host and a stand-in converter.
tobra_fuzz_target(dcraw SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dcraw_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
