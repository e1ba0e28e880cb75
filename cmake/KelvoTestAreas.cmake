# Registers a GoogleTest executable with CTest as one entry per test area (a folder under
# tests/; the files at the top of tests/ form the area "Core"), so that a run starts the program
# a few dozen times instead of once per suite: under the sanitizers a start costs seconds, more
# than most suites take.
#
#   kelvo_add_test_areas(<target> [ENVIRONMENT <var=value>...] [SHARDS <Area>=<n>...]
#                        [TIMEOUTS <Area>=<seconds>...] [COSTS <Area>=<cost>...])
#
# The program reads the area of each test off the file it was written in (see
# tests/TestMain.cpp); the areas are listed by `<target> --kelvo_list_areas` when ctest starts,
# whenever the program is newer than the last list, so adding a test or an area needs no edit
# here. An entry is named after its area (`ctest -R '^Health$'` runs one area); an area given
# SHARDS n runs as n entries `<Area>/<i>` through GoogleTest's sharding variables, each taking
# every n-th test of the area. TIMEOUTS gives an area more than ctest's --timeout; COSTS lets
# ctest start long areas first on a fresh build, before it has timings of its own.
function(kelvo_add_test_areas target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT;SHARDS;TIMEOUTS;COSTS")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_areas.txt")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_areas.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(KELVO_TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(KELVO_TEST_LIST [==[${list_file}]==])
set(KELVO_TEST_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KELVO_TEST_ENVIRONMENT [==[${arg_ENVIRONMENT}]==])
set(KELVO_TEST_SHARDS [==[${arg_SHARDS}]==])
set(KELVO_TEST_TIMEOUTS [==[${arg_TIMEOUTS}]==])
set(KELVO_TEST_COSTS [==[${arg_COSTS}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/KelvoTestAreasAdd.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
