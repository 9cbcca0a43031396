kiln_fuzz_target(conf_langslot SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_langslot.cpp LIBS kiln_conf_model)
