# Drawing a document window's view at three zooms against memcpy of the same
# bytes, and whole-layer undo snapshots against a full copy of the layer.
tobra_bench(docwindow SOURCES ${CMAKE_CURRENT_LIST_DIR}/docwindow_bench.cpp LIBS image)
