# Thumbnails of 24-megapixel JPEGs by the image browser's loader and the
# requester's preview, one thread, against vipsthumbnail and ImageMagick's
# convert -thumbnail on the same files (TOBRA_THUMB_COUNT of them).
tobra_bench(thumbnails SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnails_bench.cpp
  LIBS exchange formats plugins image jpeg)
