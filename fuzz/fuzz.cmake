# Included right after project(Tidewatch) by fuzz/run.sh (CMAKE_PROJECT_Tidewatch_INCLUDE),
# so that the fuzz targets build against the project's own libraries with clang. The
# libraries are defined later in the same directory scope, which target_link_libraries
# accepts: names are resolved at generate time.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(name ${TIDEWATCH_FUZZ_TARGETS})
  tidewatch_fuzz_executable(${name}_fuzz ${name})
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
endforeach()
