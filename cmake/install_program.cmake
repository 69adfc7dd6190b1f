# Run by `cmake --install` (cmake/install.cmake): copies the program folder
# to <prefix>/lib/tobra, leaving out every program but the editor, and links
# <prefix>/bin/tobra to it.
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/tobra")
file(GLOB entries RELATIVE ${TOBRA_PROGRAM_DIR} ${TOBRA_PROGRAM_DIR}/*)
foreach(entry ${entries})
  set(path ${TOBRA_PROGRAM_DIR}/${entry})
  if(NOT IS_DIRECTORY ${path} AND NOT entry STREQUAL "tobra")
    # An ELF file here is a test, a benchmark or a build tool.
    file(READ ${path} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      continue()
    endif()
  endif()
  file(INSTALL ${path} DESTINATION ${destination} USE_SOURCE_PERMISSIONS)
endforeach()
set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
file(MAKE_DIRECTORY ${bin})
message(STATUS "Installing: ${bin}/tobra -> ../lib/tobra/tobra")
file(CREATE_LINK ../lib/tobra/tobra ${bin}/tobra SYMBOLIC)
