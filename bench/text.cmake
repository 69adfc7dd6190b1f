# Laying out and drawing 10,000 characters of DejaVu Sans at 12 points into
# an RGBA text layer 2000 pixels wide, against pango-view and ImageMagick's
# caption: over the same text, font, size and width, start-up subtracted.
tobra_bench(text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp LIBS tools)
