kiln_fuzz_target(conf_batch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_batch.cpp LIBS kiln_conf_engine)
