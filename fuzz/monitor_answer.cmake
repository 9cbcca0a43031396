kiln_fuzz_target(monitor_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_monitor_answer.cpp LIBS kiln_monitor_core)
