# Dithered 32 -> 16-bit row conversion against pixman's ordered dither (and
# SDL's undithered blit as the floor), and full-screen bar fills per depth.
tobra_bench(draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_bench.cpp LIBS platform PEERS pixman)
