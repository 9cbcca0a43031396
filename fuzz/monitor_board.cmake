kiln_fuzz_target(monitor_board SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_monitor_board.cpp LIBS kiln_monitor_core)
