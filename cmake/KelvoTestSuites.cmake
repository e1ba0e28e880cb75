# Registers a GoogleTest executable with CTest as one entry per test suite, so that one
# process runs every test of a suite instead of one process per test: under the sanitizers a
# start of the test program costs about a second, more than most tests take.
#
#   kelvo_add_test_suites(<target> [ENVIRONMENT <var=value>...] [SHARDS <Suite>=<n>...]
#                         [TIMEOUTS <Suite>=<seconds>...] [COSTS <Suite>=<cost>...])
#
# The suites are read from `<target> --gtest_list_tests` when ctest starts, whenever the
# program is newer than the last list, so adding a test needs no edit here. An entry is named
# after its suite (`ctest -R '^ClipStore$'` runs one suite); a suite given SHARDS n runs as n
# entries `<Suite>/<i>` through GoogleTest's sharding variables, each taking every n-th test.
# TIMEOUTS gives a suite more than ctest's --timeout; COSTS lets ctest start long suites first
# on a fresh build, before it has timings of its own.
function(kelvo_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT;SHARDS;TIMEOUTS;COSTS")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.txt")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KELVO_TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(KELVO_TEST_LIST [==[${list_file}]==])
set(KELVO_TEST_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KELVO_TEST_ENVIRONMENT [==[${arg_ENVIRONMENT}]==])
set(KELVO_TEST_SHARDS [==[${arg_SHARDS}]==])
set(KELVO_TEST_TIMEOUTS [==[${arg_TIMEOUTS}]==])
set(KELVO_TEST_COSTS [==[${arg_COSTS}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/KelvoTestSuitesAdd.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
