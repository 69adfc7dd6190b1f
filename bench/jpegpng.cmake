# Opening and saving a 12-megapixel JPEG and PNG through the format modules,
# against libvips (load, save, copy) on one thread, and the reduced JPEG
# read against libjpeg's scaled decode and djpeg.
tobra_bench(jpegpng SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpegpng_bench.cpp
  LIBS formats plugins image PEERS vips)
# A cold open in a new process, started by the open benchmarks beside the
# peer programs.
add_executable(bench_open_probe ${CMAKE_CURRENT_LIST_DIR}/open_probe.cpp)
target_link_libraries(bench_open_probe PRIVATE formats plugins image)
set_target_properties(bench_open_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
