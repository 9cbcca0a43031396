kiln_fuzz_target(monitor_http SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_monitor_http.cpp LIBS kiln_monitor_core)
