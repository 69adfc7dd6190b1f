# The file requester's listing of a 20 000-file folder against `ls -l` over
# the same folder in the same run, and drawing and sorting the listed rows.
tobra_bench(filelist SOURCES ${CMAKE_CURRENT_LIST_DIR}/filelist_bench.cpp LIBS toolkit)
