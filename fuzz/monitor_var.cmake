kiln_fuzz_target(monitor_var SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_monitor_var.cpp LIBS kiln_monitor_core)
