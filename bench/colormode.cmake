# RGB to CMYK conversion of a 6000 x 4000 image through the working
# profiles, against a plain Little CMS loop over the same rows and libvips'
# icc_transform of the same pixels.
tobra_bench(colormode SOURCES ${CMAKE_CURRENT_LIST_DIR}/colormode_bench.cpp LIBS adjust lcms2
  PEERS vips)
add_dependencies(bench_colormode program_folder)
target_compile_definitions(bench_colormode PRIVATE TOBRA_BENCH_PROGRAM_DIR="${TOBRA_PROGRAM_DIR}")
