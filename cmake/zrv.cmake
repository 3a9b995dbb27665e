# Project-wide compile settings and the helpers every subsystem uses.

# Results are compared bit for bit: no implicit fused multiply-add; write std::fma where one is wanted.
add_compile_options(-ffp-contract=off)

if(ZRV_SANITIZE)
  add_compile_options(-fsanitize=${ZRV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZRV_SANITIZE})
endif()

set(ZRV_WARNINGS -Wall -Wextra -Werror)

# zrv_module_exports(target MAP): a loadable module that exports only what MAP lists and, in plain builds,
# leaves no symbol undefined (sanitizer runtimes come from the host executable, so those builds cannot).
function(zrv_module_exports target map)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  if(NOT ZRV_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# zrv_library(name SOURCES ... [DEPS ...]) — one static library per subsystem directory.
function(zrv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ZRV_WARNINGS})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# zrv_test(name SOURCES ... [DEPS ...] [LABELS ...]) — a GoogleTest binary registered with CTest.
# Label "concurrency" marks tests of cross-thread behaviour; `make tsan` runs those under the thread sanitizer.
function(zrv_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZRV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# zrv_bench(name SOURCES ... [DEPS ...]) — a Google Benchmark binary; `make bench` runs them all.
function(zrv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZRV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ZRV_BENCHMARKS ${name})
endfunction()

# zrv_fuzzer(name SOURCES ... [DEPS ...]) — a libFuzzer target (clang, ZRV_BUILD_FUZZ=ON).
function(zrv_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZRV_WARNINGS} -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZRV_FUZZERS ${name})
endfunction()

# Adds every immediate subdirectory of the current directory that has a CMakeLists.txt.
function(zrv_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
