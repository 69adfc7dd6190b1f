# The tool options bar and the Tool options window redrawn on a tool change.
tobra_bench(toolwindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/toolwindows_bench.cpp LIBS tools)
