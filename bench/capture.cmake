# The screen capture of a private 1600 x 1000 Xvfb against xwd -root, the
# client's and the server's processor time.
tobra_bench(capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp
  LIBS platform image PkgConfig::X11)
