# Whether the SSH client may offer the legacy algorithms of old controllers.
add_library(tw_ssh_algorithm_settings STATIC ssh_algorithm_settings.cpp)
target_link_libraries(tw_ssh_algorithm_settings PUBLIC tw_config yaml-cpp)
tidewatch_warnings(tw_ssh_algorithm_settings)
