# One character typed into a text of 10,000 characters (DejaVu Sans, 12
# points, an RGBA layer 2000 wide), with spell checking off and on: the
# first must show within a frame (16 ms).
tobra_bench(textedit SOURCES ${CMAKE_CURRENT_LIST_DIR}/textedit_bench.cpp LIBS tools)
