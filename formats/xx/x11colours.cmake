# Makes the table of the X11 colour names (x11-common's rgb.txt) that the
# pixmap reader looks names up in: names lower-cased without blanks, sorted,
# each once.
file(STRINGS ${INPUT} lines)
set(rows "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)[ \t]+(.+)$")
    # The replace below overwrites the matches.
    set(rgb "${CMAKE_MATCH_1}!${CMAKE_MATCH_2}!${CMAKE_MATCH_3}")
    string(TOLOWER "${CMAKE_MATCH_4}" name)
    string(REGEX REPLACE "[ \t]" "" name "${name}")
    # "!" sorts before every character of a name, so "tan" comes before
    # "tan1" as the lookup expects.
    list(APPEND rows "${name}!${rgb}")
  endif()
endforeach()
list(REMOVE_DUPLICATES rows)
list(SORT rows)
set(text "// Made at build time from ${INPUT}.\n")
set(last "")
foreach(row IN LISTS rows)
  string(REPLACE "!" ";" f "${row}")
  list(GET f 0 name)
  if(NOT name STREQUAL last)
    list(GET f 1 r)
    list(GET f 2 g)
    list(GET f 3 b)
    string(APPEND text "{\"${name}\", ${r}, ${g}, ${b}},\n")
  endif()
  set(last "${name}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
