kiln_fuzz_target(gateway SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_gateway.cpp LIBS kiln_gateway_core)
