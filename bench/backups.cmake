# A crash backup of a 4000 x 3000 image of four layers: the snapshot on the
# GUI thread, the worker's write of the native file, a stroke meanwhile.
tobra_bench(backups SOURCES ${CMAKE_CURRENT_LIST_DIR}/backups_bench.cpp LIBS commands formats plugins)
