# The pictures other programs put on the clipboard: the bitmap reader and
# the PNG decode of the import.
tobra_fuzz_target(clipboard_picture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_picture_fuzz.cpp
  LIBS exchange)
