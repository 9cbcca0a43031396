kiln_fuzz_target(simulator SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_simulator.cpp LIBS kiln_simulator)
