# Helpers that every subsystem's CMakeLists.txt uses, so that a subsystem is
# declared in one line and its dependencies stay visible.

function(velvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(VELVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The sanitized build optimises the game's libraries (-O1) so that the
# simulation the tests drive runs fast enough; the test programs' own files
# are almost all assertion code, which the optimiser and the sanitizers'
# instrumentation together make three times as slow to compile while it runs
# no faster. Their files build unoptimised there: the sanitizers check them
# just the same, and the build takes minutes less on a cold machine.
function(velvane_unoptimised_under_sanitizers target)
  if(VELVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# velvane_library(core SUBDIRS ... DEPS ... PRIVATE_DEPS ...)
# One static library per folder of src/, named velvane_<name>, built from
# every .cpp file of the folder and of the sub-folders named in SUBDIRS.
function(velvane_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_SUBDIRS)
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    list(APPEND sources ${sub_sources})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  add_library(velvane_${name} STATIC ${sources})
  target_include_directories(velvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velvane_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  velvane_warnings(velvane_${name})
endfunction()

# velvane_test_suite(core DEPS velvane_core ...)
# One test program per folder of tests/, test_<name>, from every .cpp file of
# the folder, run by CTest as one test.
function(velvane_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} velvane_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(test_${name} PRIVATE ${PROJECT_BINARY_DIR}/tests/generated)
  velvane_warnings(test_${name})
  velvane_unoptimised_under_sanitizers(test_${name})
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
  # Tests never need a display, a sound card or a GPU, and their network
  # stays on the loopback: every network context of a test program binds
  # its sockets to the loopback's addresses and never broadcasts beyond it
  # (a test that made a namespace of its own may turn that off).
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;VELVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELVANE_LAN_LOOPBACK_ONLY=1")
endfunction()

# velvane_test_apart(startup startup_race StartupTest.TrackLevelIsRacedAndDrawn 100)
# A long test of a suite's program runs as a CTest test of its own, so that
# `ctest -j` runs it beside the rest of its suite instead of after it; the
# suite's own run leaves it out. COST (about its seconds under the
# sanitizers) starts the longest tests first on a fresh build, before
# CTest has timed them itself. Call it after the suite's test properties
# are set: the split test takes the same folder, environment and fixtures.
function(velvane_test_apart suite name pattern cost)
  add_test(NAME ${name} COMMAND test_${suite} --gtest_brief=1 --gtest_filter=${pattern})
  foreach(property WORKING_DIRECTORY ENVIRONMENT FIXTURES_REQUIRED)
    get_test_property(${suite} ${property} value)
    if(value)
      set_tests_properties(${name} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  set_tests_properties(${name} PROPERTIES COST ${cost})
  set_property(TEST ${suite} APPEND PROPERTY VELVANE_APART ${pattern})
  get_test_property(${suite} VELVANE_APART apart)
  list(JOIN apart ":" left_out)
  # gtest reads its filter from the environment when the command line has none.
  set_tests_properties(${suite} PROPERTIES ENVIRONMENT_MODIFICATION "GTEST_FILTER=set:-${left_out}")
endfunction()

# velvane_fuzz_target(water SOURCES fuzz_water.cpp DEPS velvane_world
#                     SEEDS data/global/water/water.qed)
# SEEDS are files of the demo game folder (patterns under the packed
# archive's staging folder or the game folder) or absolute paths of demo
# sources: `make fuzz` copies them into the target's seed folder, so that
# mutation starts from the data the game ships. The test build makes each
# target too, with fuzz/FuzzSeedRunner.cpp in place of libFuzzer, and a
# test fuzz_<name> that runs it on those seeds and its own, then on their
# mutations for VELVANE_FUZZ_TEST_SECONDS.
function(velvane_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SEEDS" ${ARGN})
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY VELVANE_FUZZ_SOURCES ${ARG_SOURCES})
  if(VELVANE_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    # The test build: the seed runner in place of libFuzzer, and a test
    # that runs the target on its seeds and their mutations.
    target_link_libraries(fuzz_${name} PRIVATE velvane_fuzz_seed_runner)
    add_test(NAME fuzz_${name} COMMAND fuzz_${name} -max_total_time=${VELVANE_FUZZ_TEST_SECONDS}
                                       -seed_list=${PROJECT_BINARY_DIR}/fuzz-seeds/fuzz_${name}.list)
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz FIXTURES_REQUIRED velvane2_game_dir
                         WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz TIMEOUT 300)
  endif()
  velvane_warnings(fuzz_${name})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  set(list "")
  foreach(seed IN LISTS ARG_SEEDS)
    if(IS_ABSOLUTE "${seed}")
      string(APPEND list "${seed}\n")
    else()
      string(APPEND list "${VELVANE_DEMO_STAGE}/${seed}\n${VELVANE_GAME_DIR}/${seed}\n")
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz-seeds/fuzz_${name}.list "${list}")
endfunction()
