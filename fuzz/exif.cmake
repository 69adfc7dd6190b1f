# The EXIF reader, on its own and through the JPEG module.
tobra_fuzz_target(exif SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/exif_fuzz.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/format_fuzz.cpp LIBS formats plugins)
