# `cmake --install <build> --prefix <dir>` puts the editor on a Linux
# desktop:
#   <dir>/lib/tobra/          the program folder, as the build lays it out
#                             beside the executable (the program finds its
#                             resources beside /proc/self/exe)
#   <dir>/bin/tobra           a link to lib/tobra/tobra, for the PATH
#   <dir>/share/applications/tobra.desktop, share/icons/hicolor/*/apps/tobra.png,
#   <dir>/share/mime/packages/tobra.xml   the launcher, icon and .tb type
# The build puts its tests, benchmarks and build tools in the same folder:
# of its programs only the editor is installed. scripts/check-install
# checks the result (the install_and_start test).
install(CODE "set(TOBRA_PROGRAM_DIR \"${TOBRA_PROGRAM_DIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_program.cmake)
install(DIRECTORY ${CMAKE_BINARY_DIR}/share/ DESTINATION share)
