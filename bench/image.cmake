# Paged store throughput: sequential rows in memory and under a budget of a
# quarter of the data, and the deep copy of an 8000 x 8000 layer.
tobra_bench(image SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_bench.cpp LIBS image PEERS vips)
