find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(SDL_XEXT REQUIRED IMPORTED_TARGET xext)
# SDL from its static library where there is one: the shared one brings
# PulseAudio (with its codecs), ALSA and libcaca into every start-up, two
# dozen libraries mapped and relocated before main for sound and terminal
# drivers this program never uses. platform/sdl_static.cpp stands in for
# those drivers' entries and takes SDL's shared-memory calls (its object is
# on every link line, so the archive's own entries are never pulled in).
find_library(SDL_STATIC_LIBRARY NAMES libSDL.a)
add_library(tobra_sdl INTERFACE)
target_include_directories(tobra_sdl INTERFACE ${SDL_INCLUDE_DIRS})
target_compile_options(tobra_sdl INTERFACE ${SDL_CFLAGS_OTHER})
if(SDL_STATIC_LIBRARY)
  add_library(sdl_static_parts OBJECT ${CMAKE_SOURCE_DIR}/platform/sdl_static.cpp
                                      ${CMAKE_SOURCE_DIR}/platform/sdl_input_method.cpp)
  target_link_libraries(sdl_static_parts PRIVATE PkgConfig::X11)
  target_include_directories(sdl_static_parts PRIVATE ${CMAKE_SOURCE_DIR})
  # The archive as a target that names what it needs: a bare path carries no
  # order, and CMake put libXext (which platform names too) before it on some
  # link lines, where --as-needed dropped it before the archive called it.
  add_library(sdl_static_archive STATIC IMPORTED)
  set_target_properties(sdl_static_archive PROPERTIES IMPORTED_LOCATION ${SDL_STATIC_LIBRARY})
  target_link_libraries(sdl_static_archive INTERFACE PkgConfig::X11 PkgConfig::SDL_XEXT
                        Threads::Threads m ${CMAKE_DL_LIBS})
  target_link_libraries(tobra_sdl INTERFACE sdl_static_parts $<TARGET_OBJECTS:sdl_static_parts>
                        sdl_static_archive)
  target_link_options(tobra_sdl INTERFACE -Wl,--wrap=shmget,--wrap=shmat,--wrap=shmdt
                      -Wl,--wrap=XOpenIM,--wrap=XCloseIM,--wrap=XDisplayOfIM,--wrap=XCreateIC
                      -Wl,--wrap=XDestroyIC,--wrap=XGetICValues,--wrap=XSetICFocus
                      -Wl,--wrap=XUnsetICFocus,--wrap=Xutf8LookupString
                      -Wl,--wrap=setlocale,--wrap=XSetLocaleModifiers)
else()
  target_link_libraries(tobra_sdl INTERFACE PkgConfig::SDL)
endif()
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
# libpng, libjpeg and zlib from their static archives where the -dev packages
# ship them, as SDL: every shared library costs the start-up its mapping,
# relocation and first-touch page faults before main, about 0.3 ms each on a
# virtual machine. Libraries opened later (FreeType) keep their own copies.
foreach(pair "PNG::PNG;libpng16.a" "JPEG::JPEG;libjpeg.a" "ZLIB::ZLIB;libz.a")
  list(GET pair 0 target)
  list(GET pair 1 archive)
  string(MAKE_C_IDENTIFIER "${archive}" variable)
  find_library(TOBRA_${variable} NAMES ${archive})
  if(TOBRA_${variable})
    set_target_properties(${target} PROPERTIES IMPORTED_CONFIGURATIONS ""
                          IMPORTED_LOCATION ${TOBRA_${variable}})
    foreach(config RELEASE DEBUG)
      set_property(TARGET ${target} PROPERTY IMPORTED_LOCATION_${config} ${TOBRA_${variable}})
    endforeach()
  endif()
endforeach()

# FreeType, Little CMS, OpenEXR and Aspell are opened at run time with dlopen,
# so only their headers are needed here (for the types).
pkg_check_modules(FREETYPE REQUIRED freetype2)
add_library(freetype_headers INTERFACE)
target_include_directories(freetype_headers INTERFACE ${FREETYPE_INCLUDE_DIRS})
add_library(lcms2_headers INTERFACE)   # lcms2.h sits in /usr/include
