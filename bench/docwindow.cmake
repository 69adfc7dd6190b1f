# Drawing a document window's view at four zooms against memcpy of the same
# bytes and, reduced, pixman's scaled blit; whole-layer undo snapshots
# against a full copy of the layer.
tobra_bench(docwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/docwindow_bench.cpp LIBS image
  PEERS pixman)
