# The skin loader: skin.ini through the INI engine and the BMP files it names.
tobra_fuzz_target(skin SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/skin_fuzz.cpp LIBS app)
