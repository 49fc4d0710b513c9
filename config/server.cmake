# server.yml: the controller's address, credentials and polling interval.
add_library(tw_server_settings STATIC
  server_settings.cpp
)
target_link_libraries(tw_server_settings PUBLIC tw_config tw_logger tw_password)
tidewatch_warnings(tw_server_settings)
