# Shared settings for every library, program and test of the project.

if(PROJECT_SANITIZE)
    # float-cast-overflow is not part of "undefined": an out-of-range float-to-integer cast is
    # exactly the fault a parsed number can bring in from outside.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
    add_compile_definitions(PROJECT_SANITIZE=1)
endif()

if(PROJECT_FUZZ)
    # Every library is instrumented for coverage, so a fuzz target sees into the code it drives.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(project_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# project_library(name source...): one static library per folder, includes from the repository root.
function(project_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    project_warnings(${name})
endfunction()

# project_program(name source...)
function(project_program name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    project_warnings(${name})
endfunction()

# project_test(name SOURCES ... LIBS ...): a GoogleTest program, each test a CTest case.
function(project_test name)
    if(NOT PROJECT_TESTS)
        return()
    endif()
    cmake_parse_arguments(PT "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${PT_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${PT_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    project_warnings(${name})
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES TIMEOUT 300)
    # The whole program once more as one process, every test in file order: state that one test
    # leaves behind for the next shows here and nowhere else. `./dev test` runs these after the rest.
    add_test(NAME ${name}.WholeProcess COMMAND ${name} --gtest_brief=1
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.WholeProcess PROPERTIES LABELS whole-process TIMEOUT 1200)
endfunction()

# project_benchmark(name SOURCES ... LIBS ...)
function(project_benchmark name)
    cmake_parse_arguments(PB "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${PB_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${PB_LIBS} benchmark::benchmark Threads::Threads)
    project_warnings(${name})
endfunction()
