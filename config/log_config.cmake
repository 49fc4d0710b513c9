# log.yml: the diagnostic log's settings, and the log of a one-shot command.
add_library(tw_log_config STATIC
  log_config.cpp
  command_logger.cpp
)
target_link_libraries(tw_log_config PUBLIC tw_config tw_logger fmt::fmt)
tidewatch_warnings(tw_log_config)
