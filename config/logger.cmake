# The diagnostic log: log.yml, its checks, and the process-wide logger.
add_library(tw_logger STATIC
  logger.cpp
  log_config.cpp
  command_logger.cpp
)
target_link_libraries(tw_logger PUBLIC tw_config spdlog::spdlog fmt::fmt)
tidewatch_warnings(tw_logger)
