# Included right after project(Tidewatch) by fuzz/run.sh (CMAKE_PROJECT_Tidewatch_INCLUDE),
# so that the fuzz target builds against the project's own libraries with clang.
add_executable(records_fuzz ${CMAKE_CURRENT_LIST_DIR}/records_fuzz.cpp)
target_include_directories(records_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(records_fuzz PRIVATE tw_records)
target_compile_features(records_fuzz PRIVATE cxx_std_20)
target_link_options(records_fuzz PRIVATE -fsanitize=fuzzer)
