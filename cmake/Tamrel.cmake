# One static library per folder: every *.cpp but tests and benchmarks.
# Tests (*_test.cpp) form one binary per folder, registered with CTest;
# benchmarks (*_bench.cpp) form one binary per folder, registered with CTest as a smoke run
# (label "bench": each benchmark once, at the smallest size, nothing asserted about speed).
function(tamrel_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|bench)\\.cpp$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    tamrel_register_test(${name}_tests)
  endif()

  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(benches AND benchmark_FOUND)
    add_executable(${name}_bench ${benches})
    target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_TEST_DEPS} benchmark::benchmark benchmark::benchmark_main)
    tamrel_register_bench(${name}_bench)
  endif()
endfunction()

# Labels by folder, for running one group (scripts/sanitize): platform (src/platform), e2e
# (tests/), subsystem (the rest of src/).
set(TAMREL_TEST_TIMEOUT 600 CACHE STRING "Seconds a test suite may run (the sanitizer build gives more)")

function(tamrel_register_test target)
  add_test(NAME ${target} COMMAND ${target})
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(where MATCHES "^src/platform")
    set(label platform)
  elseif(where MATCHES "^tests")
    set(label e2e)
  else()
    set(label subsystem)
  endif()
  set_tests_properties(${target} PROPERTIES LABELS ${label}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAMREL_TEST_PYTHON=/usr/bin/python3;TAMREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT ${TAMREL_TEST_TIMEOUT})
endfunction()

# A benchmark run once as a test: the smallest time per benchmark, TAMREL_BENCH_SMOKE for the
# ones that fix their own iterations or sizes.
function(tamrel_register_bench target)
  add_test(NAME ${target} COMMAND ${target} --benchmark_min_time=0 --benchmark_repetitions=1)
  set_tests_properties(${target} PROPERTIES LABELS bench
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAMREL_BENCH_SMOKE=1;TAMREL_BENCH_LOOPS=1;TAMREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    TIMEOUT 600)
endfunction()
