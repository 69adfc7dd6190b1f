# The clipboard's BMP and DIB readers.
tobra_fuzz_target(clipboard_bitmap SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_bitmap_fuzz.cpp LIBS platform)
