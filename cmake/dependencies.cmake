find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)

# FreeType, Little CMS, OpenEXR and Aspell are opened at run time with dlopen,
# so only their headers are needed here (for the types).
pkg_check_modules(FREETYPE REQUIRED freetype2)
add_library(freetype_headers INTERFACE)
target_include_directories(freetype_headers INTERFACE ${FREETYPE_INCLUDE_DIRS})
add_library(lcms2_headers INTERFACE)   # lcms2.h sits in /usr/include
