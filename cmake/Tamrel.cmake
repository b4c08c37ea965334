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

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests AND TAMREL_TESTS)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock test_main)
    tamrel_register_test(${name}_tests)
  endif()

  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  if(benches AND benchmark_FOUND AND TAMREL_TESTS)
    add_executable(${name}_bench ${benches})
    target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_TEST_DEPS} benchmark::benchmark benchmark::benchmark_main test_temp)
    tamrel_register_bench(${name}_bench)
  endif()
endfunction()

# The sources of this folder that read a test seam from the environment (see the top
# CMakeLists.txt): compiled with TAMREL_TEST_SEAMS in a build with the tests, without it otherwise.
function(tamrel_test_seams)
  if(TAMREL_TESTS)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS TAMREL_TEST_SEAMS)
  endif()
endfunction()

# Labels by folder, for running one group (scripts/sanitize): platform (src/platform), e2e
# (tests/), subsystem (the rest of src/).
# Qt's runtime folder of the test programs lies in the build: without it Qt makes one below the
# system's temporary folder, and with TMPDIR naming no folder that is "/runtime-<user>" at the root.
set(TAMREL_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/xdg-runtime)
file(MAKE_DIRECTORY ${TAMREL_TEST_RUNTIME_DIR})
file(CHMOD ${TAMREL_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# So do the settings and caches Qt keeps for a user (the file dialogs' history in QtProject.conf):
# a test leaves nothing in its user's home.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-config ${CMAKE_BINARY_DIR}/xdg-cache)
set(TAMREL_TEST_RUNTIME_ENV "XDG_RUNTIME_DIR=${TAMREL_TEST_RUNTIME_DIR};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/xdg-config;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/xdg-cache")
set(TAMREL_TEST_TIMEOUT 600 CACHE STRING "Seconds a test suite may run (the sanitizer build gives more)")
# A test with a shorter limit than a suite's takes a share of this one, never a figure of its own:
# a build that gives its suites more (the sanitizers' hour) gives every test more in proportion.
#   tamrel_test_limit(VAR NUM DEN): VAR is TAMREL_TEST_TIMEOUT * NUM / DEN seconds.
function(tamrel_test_limit var num den)
  math(EXPR seconds "${TAMREL_TEST_TIMEOUT} * ${num} / ${den}")
  set(${var} ${seconds} PARENT_SCOPE)
endfunction()
# A test program's own code is built without optimisation: the code under test, in its libraries,
# keeps the build's flags. Most of a build's time is in the test sources, and optimising them buys
# nothing (under the sanitizers a test source builds in 17 s at -O0, in 28 s at -O1).
set(TAMREL_TEST_CODE_FLAGS "-O0" CACHE STRING "Compiler flags for the test programs' own sources")

# The suites that take longest (seconds a shard, roughly, on two cores): CTest starts the costliest
# first, so that no long suite is left to run alone at the end; a fresh build has no timings of
# its own yet to order by.
set(TAMREL_TEST_COSTS runs_e2e_tests=200 road_tests=180 road_whole_tests=140 road_treasury_tests=130 e2e_tests=110
  treasury_import_e2e_tests=80 treasury_e2e_tests=70 update_flow_tests=60 platform_os_tests=40 xml_tax_e2e_tests=30
  road_consolidated_tests=30 exchange_tests=30 sevlan_kill_tests=30 consolidation_e2e_tests=25)

function(tamrel_register_test target)
  cmake_parse_arguments(ARG "" "SHARDS" "" ${ARGN})
  set(cost 0)
  foreach(pair IN LISTS TAMREL_TEST_COSTS)
    if(pair MATCHES "^${target}=(.*)$")
      set(cost ${CMAKE_MATCH_1})
    endif()
  endforeach()
  file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(where MATCHES "^src/platform")
    set(label platform)
  elseif(where MATCHES "^tests")
    set(label e2e)
  else()
    set(label subsystem)
  endif()
  separate_arguments(code_flags UNIX_COMMAND "${TAMREL_TEST_CODE_FLAGS}")
  target_compile_options(${target} PRIVATE ${code_flags})
  set(env "QT_QPA_PLATFORM=offscreen;TAMREL_TEST_PYTHON=/usr/bin/python3;TAMREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};${TAMREL_TEST_RUNTIME_ENV}")
  # A long suite runs as several CTest tests, each a share of its cases (GoogleTest's sharding),
  # so that they run side by side; every case works on roots of its own.
  if(ARG_SHARDS)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${target}_${i} COMMAND ${target})
      set_tests_properties(${target}_${i} PROPERTIES LABELS ${label}
        ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}"
        TIMEOUT ${TAMREL_TEST_TIMEOUT} COST ${cost})
    endforeach()
  else()
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${label} ENVIRONMENT "${env}" TIMEOUT ${TAMREL_TEST_TIMEOUT}
      COST ${cost})
  endif()
endfunction()

# A benchmark run once as a test: the smallest time per benchmark, TAMREL_BENCH_SMOKE for the
# ones that fix their own iterations or sizes.
function(tamrel_register_bench target)
  add_test(NAME ${target} COMMAND ${target} --benchmark_min_time=0 --benchmark_repetitions=1)
  set_tests_properties(${target} PROPERTIES LABELS bench
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAMREL_BENCH_SMOKE=1;TAMREL_BENCH_LOOPS=1;TAMREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};${TAMREL_TEST_RUNTIME_ENV}"
    TIMEOUT ${TAMREL_TEST_TIMEOUT})
endfunction()

# The paths a test or benchmark program is given (the tools it starts, the demo sources, its
# checking scripts), as NAME=value: each NAME stands for a string of the path, as a macro would.
# They are kept off the compile line (a small generated source holds them, a forced header names
# them), so that a clone in another folder compiles to the same objects and reuses the compiler
# cache; only the generated source differs. Call it in the target's own folder: the source
# generated for a target of another folder is lost by a clean and not made again.
function(tamrel_test_paths target)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  set(header "// Generated by tamrel_test_paths: the paths ${target} is given.\n#pragma once\n")
  set(source "// Generated by tamrel_test_paths.\n")
  foreach(pair IN LISTS ARGN)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 value)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" value "${value}")
    string(APPEND header "extern const char tamrel_path_${name}[];\n#define ${name} tamrel_path_${name}\n")
    string(APPEND source "extern const char tamrel_path_${name}[] = \"${value}\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${base}.h CONTENT "${header}" @ONLY)
  file(GENERATE OUTPUT ${base}.cpp CONTENT "${source}" TARGET ${target})
  target_sources(${target} PRIVATE ${base}.cpp)
  target_compile_options(${target} PRIVATE "SHELL:-include ${base}.h")
endfunction()

# -Wno-maybe-uninitialized for every test and benchmark program (targets *_tests, *_bench) under
# a folder, and for the test support library (see the top CMakeLists.txt).
function(tamrel_test_programs_quiet_on_variant_copies dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "EXECUTABLE|STATIC_LIBRARY" AND t MATCHES "(_tests|_bench|^test_support)$")
      target_compile_options(${t} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tamrel_test_programs_quiet_on_variant_copies(${sub})
  endforeach()
endfunction()

# TAMREL_SANITIZE_FLAGS for every target under a folder that is the program's code: not a test or
# benchmark program, the tests' support libraries, or anything under tests/ (see the top
# CMakeLists.txt).
function(tamrel_sanitize_program_code dir)
  separate_arguments(flags UNIX_COMMAND "${TAMREL_SANITIZE_FLAGS}")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(where ${t} SOURCE_DIR)
    file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${where})
    if(type MATCHES "EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY"
       AND NOT t MATCHES "(_tests|_bench)$|^test_" AND NOT where MATCHES "^tests(/|$)")
      target_compile_options(${t} PRIVATE ${flags})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tamrel_sanitize_program_code(${sub})
  endforeach()
endfunction()
