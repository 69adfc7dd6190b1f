# The web optimiser's packcolor on a 6000 x 4000 RGB picture, Auto palette
# of 256 colours with Diffusion, Ordered and No dither, one thread, the size
# estimate apart; against pngquant (with and without --nofs) and
# ImageMagick's -colors 256 (FloydSteinberg and +dither), with the ratio and
# our PSNR printed.
tobra_bench(webexport SOURCES ${CMAKE_CURRENT_LIST_DIR}/webexport_bench.cpp LIBS exchange)
