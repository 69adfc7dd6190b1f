# The Settings, Window, Help and error-console menus built and the shell's
# small windows opened, against a frame; Memory Details of 4096 handles.
tobra_bench(shellwindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/shellwindows_bench.cpp LIBS app)
