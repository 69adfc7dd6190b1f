# The receiving side of a clipboard content that comes in chunks (INCR).
tobra_fuzz_target(clipboard_incr SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_incr_fuzz.cpp
  LIBS platform)
