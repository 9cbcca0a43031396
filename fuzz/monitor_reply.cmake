kiln_fuzz_target(monitor_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_monitor_reply.cpp LIBS kiln_monitor_core)
