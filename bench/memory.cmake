# FastMove and the fills against the C library's memcpy and memset.
tobra_bench(memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp LIBS platform_core)
