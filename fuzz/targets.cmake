# The fuzz targets: each is fuzz/<name>_fuzz.cpp with its corpus in fuzz/corpus/<name>/,
# linked against the library it checks. Shared by the libFuzzer build (fuzz.cmake)
# and by the corpus replay tests of the ordinary build.
set(TIDEWATCH_FUZZ_TARGETS
  records csv_line_reader format_message server_settings command_settings log_config persistent_data
  pattern_set kexinit)
set(TIDEWATCH_FUZZ_LIBS_records tw_records)
set(TIDEWATCH_FUZZ_LIBS_csv_line_reader tw_records)
set(TIDEWATCH_FUZZ_LIBS_format_message tw_messages)
set(TIDEWATCH_FUZZ_LIBS_server_settings tw_server_settings)
set(TIDEWATCH_FUZZ_LIBS_command_settings tw_command_settings)
set(TIDEWATCH_FUZZ_LIBS_log_config tw_log_config)
set(TIDEWATCH_FUZZ_LIBS_persistent_data tw_command_settings)
set(TIDEWATCH_FUZZ_LIBS_pattern_set tw_regex)
set(TIDEWATCH_FUZZ_LIBS_kexinit tw_ssh)

# The scratch-file helper, compiled once and linked into every target (a source of
# each target's own would be compiled, and checked by clang-tidy, once per target).
add_library(tw_fuzz_input STATIC ${PROJECT_SOURCE_DIR}/fuzz/input_file.cpp)
target_include_directories(tw_fuzz_input PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(tw_fuzz_input PUBLIC cxx_std_20)

# tidewatch_fuzz_executable(executable name extra-libraries...): the target's entry
# point with its library and the scratch-file helper.
function(tidewatch_fuzz_executable executable name)
  set(here ${PROJECT_SOURCE_DIR}/fuzz)
  add_executable(${executable} ${here}/${name}_fuzz.cpp)
  target_include_directories(${executable} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${executable} PRIVATE ${TIDEWATCH_FUZZ_LIBS_${name}} tw_fuzz_input ${ARGN})
  target_compile_features(${executable} PRIVATE cxx_std_20)
endfunction()
