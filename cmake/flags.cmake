# Pixel results are defined bit for bit in single precision: no contraction
# into fused multiply-adds, never -ffast-math.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wno-unused-parameter)
# Records with default member values are built with partial aggregate
# initialisers on purpose; g++ 12 also warns falsely (-Wrestrict) inside
# std::string concatenation at -O2.
add_compile_options(-Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()

if(TOBRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizer build is what CI runs: a warning there fails the build.
  add_compile_options(-Werror)
endif()

# The fuzz build instruments every library, not only the harnesses: without
# coverage feedback in the parsers libFuzzer cannot grow its corpus, and
# without ASan a bad read in them goes unseen. The fuzz targets add libFuzzer
# itself at link time.
# Undefined behaviour aborts, as in the test build: a report that only
# prints is not a finding libFuzzer keeps.
if(TOBRA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
