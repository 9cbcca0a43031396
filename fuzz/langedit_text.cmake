kiln_fuzz_target(langedit_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_langedit_text.cpp LIBS langedit_text)
