kiln_fuzz_target(conf_description SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_description.cpp LIBS kiln_conf_model)
