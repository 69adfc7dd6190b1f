# The adjustments' apply passes on 6000 x 4000 RGBA, one thread, against the
# matching ImageMagick operation (its start-up and reading taken off) and
# libvips on the same pixels; auto levels beside vips hist_find and
# hist_equal; and one preview band of a 1920 x 1080 view.
tobra_bench(adjust SOURCES ${CMAKE_CURRENT_LIST_DIR}/adjust_bench.cpp LIBS adjust PEERS vips)
