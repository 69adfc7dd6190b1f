# The effect preset files: the record file of names and the values beside it.
tobra_fuzz_target(preset SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/preset_fuzz.cpp LIBS plugins)
