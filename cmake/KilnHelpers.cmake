# Small helpers shared by the CMake files of the tree.

macro(kiln_add_if_exists dir)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        add_subdirectory(${dir})
    endif()
endmacro()

# Adds every direct subfolder of the current source folder that has a CMakeLists.txt.
function(kiln_add_all_subdirs)
    cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        if(child IN_LIST A_EXCEPT)
            continue()
        endif()
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}" AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# kiln_add_test(NAME name SOURCES ... LIBS ... [GUI])
# One GoogleTest executable; every test case becomes a CTest test of its own.
# GUI tests get a QApplication (offscreen platform), the others a QCoreApplication. The test
# mains set KILN_BUILD_DIR and KILN_SOURCE_DIR in the environment (unless already set), so tests
# find the programs and example files of the tree whichever way they are started.
function(kiln_add_test)
    cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_GUI)
        target_link_libraries(${T_NAME} PRIVATE kiln_test_main_gui)
    else()
        target_link_libraries(${T_NAME} PRIVATE kiln_test_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
