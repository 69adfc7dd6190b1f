# The font list cache reader (cache.fnt).
tobra_fuzz_target(fontcache SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fontcache_fuzz.cpp LIBS system)
