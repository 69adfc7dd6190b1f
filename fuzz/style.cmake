# The reader of saved layer styles (*.sty).
tobra_fuzz_target(style SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/style_fuzz.cpp LIBS system)
