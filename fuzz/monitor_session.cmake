kiln_fuzz_target(monitor_session SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_monitor_session.cpp LIBS kiln_monitor_core)
