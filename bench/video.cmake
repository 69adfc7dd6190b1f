# The video effects, Lens flare and Volumetric fog on 6000 x 4000 RGBA
# through the effect host, against libvips and ImageMagick.
tobra_bench(video SOURCES ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp LIBS effects tools PEERS vips)
