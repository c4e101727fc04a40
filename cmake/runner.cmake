# Shared build settings and the helpers every folder uses.

set(RUNNER_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wformat=2 -Wimplicit-fallthrough -Wcast-align -Wmissing-declarations)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND RUNNER_WARNINGS -Wduplicated-cond -Wlogical-op)
endif()
if(RUNNER_WERROR)
  list(APPEND RUNNER_WARNINGS -Werror)
endif()

if(RUNNER_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RUNNER_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(RUNNER_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# runner_library(NAME [DIRS dir...] [DEPS lib...] [SYSTEM lib...])
# One static library per subsystem; its sources are every .cpp in the listed
# folders (default: the current one, not its subfolders).
function(runner_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;SYSTEM" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    set(sources ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${RUNNER_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY RUNNER_LIBRARIES ${name})
endfunction()

# runner_tests(NAME LIBS lib...): one GoogleTest program per subsystem from tests/NAME/*.cpp.
function(runner_tests name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_compile_options(test_${name} PRIVATE ${RUNNER_WARNINGS})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${name} PRIVATE
    RUNNER_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
    RUNNER_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    RUNNER_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# runner_benchmark(FILE LIBS lib...): one Google Benchmark program per bench/*.cpp.
function(runner_benchmark file)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  add_executable(bench_${stem} ${file})
  target_compile_options(bench_${stem} PRIVATE ${RUNNER_WARNINGS})
  target_link_libraries(bench_${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# runner_fuzzer(FILE LIBS lib...): one libFuzzer target per fuzz/*.cpp.
function(runner_fuzzer file)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  add_executable(fuzz_${stem} ${file})
  target_link_libraries(fuzz_${stem} PRIVATE ${ARG_LIBS})
  target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
endfunction()
