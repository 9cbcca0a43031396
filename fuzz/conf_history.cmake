kiln_fuzz_target(conf_history SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_history.cpp LIBS kiln_conf_model)
