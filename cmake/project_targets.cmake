# Shared settings for every library, program and test of the project.

include(CheckLinkerFlag)

# float-cast-overflow is not part of "undefined": an out-of-range float-to-integer cast is exactly
# the fault a parsed number can bring in from outside.
set(PROJECT_SANITIZER_FLAGS
    -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)

if(PROJECT_SANITIZE)
    # Every program links the sanitizer runtimes; what is instrumented is chosen per target below.
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
    add_compile_definitions(PROJECT_SANITIZE=1)
endif()

if(PROJECT_THREAD_SANITIZE)
    if(PROJECT_SANITIZE)
        message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer: turn PROJECT_SANITIZE off")
    endif()
    # Everything, tests and tools included: a race is seen only where both sides are instrumented.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(PROJECT_THREAD_SANITIZE=1)
endif()

# A test program starts once for every test it holds: a position-dependent program has no
# relocations to apply at start-up (a million in the largest, a third of its start).
if(PROJECT_NO_PIE)
    add_compile_options(-fno-pie)
    add_link_options(-no-pie)
endif()

if(PROJECT_FUZZ)
    # Every library is instrumented for coverage, so a fuzz target sees into the code it drives.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The fastest linker there is: mold, then lld, else the compiler's default.
if(PROJECT_FAST_LINKER)
    foreach(linker mold lld)
        find_program(PROJECT_LINKER_${linker} NAMES ${linker} ld.${linker})
        if(PROJECT_LINKER_${linker})
            check_linker_flag(CXX -fuse-ld=${linker} PROJECT_LINKER_${linker}_WORKS)
            if(PROJECT_LINKER_${linker}_WORKS)
                add_link_options(-fuse-ld=${linker})
                message(STATUS "Linking with ${linker}")
                break()
            endif()
        endif()
    endforeach()
endif()

function(project_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # The presets a change is checked with turn this on: a new warning fails the build where it appears.
    if(PROJECT_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A source included into a unity batch counts as a header, so a test fixture in an anonymous
        # namespace would be reported as leaking internal linkage.
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# Instruments the target's own sources when the build is sanitized.
function(project_sanitize target)
    if(PROJECT_SANITIZE)
        target_compile_options(${target} PRIVATE ${PROJECT_SANITIZER_FLAGS})
    endif()
endfunction()

# project_library(name source...): one static library per folder, includes from the repository root.
function(project_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    project_warnings(${name})
    project_sanitize(${name})
endfunction()

# project_program(name source...)
function(project_program name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    project_warnings(${name})
    project_sanitize(${name})
endfunction()

# project_test(name SOURCES ... LIBS ... [INSTRUMENTED source...]): a GoogleTest program, each test
# a CTest case. Test sources are compiled without the sanitizers unless PROJECT_SANITIZE_TESTS is on:
# the code under test keeps them, instrumented where its library compiles it. INSTRUMENTED names
# test sources that need them anyway (a test that shows the sanitizer catches an access it makes).
function(project_test name)
    if(NOT PROJECT_TESTS)
        return()
    endif()
    cmake_parse_arguments(PT "" "" "SOURCES;LIBS;INSTRUMENTED" ${ARGN})
    add_executable(${name} ${PT_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    # The shared main and fixtures of tests/support; a program's own setup is its tests/test_setup.cpp.
    target_link_libraries(${name} PRIVATE ${PT_LIBS} test_support GTest::gmock GTest::gtest Threads::Threads)
    project_warnings(${name})
    if(PROJECT_SANITIZE_TESTS)
        project_sanitize(${name})
    elseif(PROJECT_SANITIZE AND PT_INSTRUMENTED)
        set_source_files_properties(${PT_INSTRUMENTED} TARGET_DIRECTORY ${name} PROPERTIES
            COMPILE_OPTIONS "${PROJECT_SANITIZER_FLAGS}" SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    # The leak check runs at the end of the whole-program run below, which holds every test; at the
    # exit of each one-test process it would only repeat it, at an eighth of the process's time.
    set(pt_environment "")
    if(PROJECT_SANITIZE)
        set(pt_environment ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES TIMEOUT 300 ${pt_environment})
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
