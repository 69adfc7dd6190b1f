# The library graph, bottom up. A library may link only to libraries listed
# before it; a call upward goes through a hook that the higher unit assigns.
set(TOBRA_LAYERS platform_core helpers platform toolkit image system
    tools panels plugins formats commands adjust effects exchange app)

# tobra_library(name DEPENDS lib... [LIBS system-lib...] SOURCES file...)
function(tobra_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS;SOURCES" ${ARGN})
  list(FIND TOBRA_LAYERS ${name} own)
  if(own EQUAL -1)
    message(FATAL_ERROR "library ${name} is not in TOBRA_LAYERS")
  endif()
  foreach(dep IN LISTS ARG_DEPENDS)
    list(FIND TOBRA_LAYERS ${dep} pos)
    if(pos EQUAL -1 OR NOT pos LESS own)
      message(FATAL_ERROR "${name} may not link to ${dep}: it is not below it")
    endif()
  endforeach()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_LIBS})
endfunction()
