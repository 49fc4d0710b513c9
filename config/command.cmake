# command.yml in the configuration folder, and the persistent data.
add_library(tw_command_settings STATIC
  command_settings.cpp
  persistent_data.cpp
)
target_link_libraries(tw_command_settings PUBLIC tw_config tw_logger tw_regex)
tidewatch_warnings(tw_command_settings)
