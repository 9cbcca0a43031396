kiln_fuzz_target(conf_schedule SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_schedule.cpp LIBS kiln_conf_model)
