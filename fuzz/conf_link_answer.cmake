kiln_fuzz_target(conf_link_answer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_link_answer.cpp LIBS kiln_conf_link)
