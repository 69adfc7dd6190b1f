# The window layout file (*.lay) of Settings > Layout.
tobra_fuzz_target(lay SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lay_fuzz.cpp LIBS app)
