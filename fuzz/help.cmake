# The help file: its directory and topics, and the markup of a topic laid
# out as the Assistant draws it.
tobra_fuzz_target(help SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/help_fuzz.cpp LIBS exchange)
