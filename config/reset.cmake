# The credential reset commands (-password, -user): tidewatch only.
add_library(tw_reset STATIC
  credential_reset.cpp
)
target_link_libraries(tw_reset PUBLIC tw_server_settings tw_password tw_logger tw_messages)
tidewatch_warnings(tw_reset)
