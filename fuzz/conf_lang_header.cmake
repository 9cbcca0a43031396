kiln_fuzz_target(conf_lang_header SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_conf_lang_header.cpp LIBS kiln_conf_model)
