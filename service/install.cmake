# Installation and removal of the service and its event source.
add_library(tw_install STATIC
  ${CMAKE_CURRENT_LIST_DIR}/service_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/metrics_link.cpp
)
target_link_libraries(tw_install PUBLIC tw_messages tw_platform tw_log_config)
tidewatch_warnings(tw_install)

set(TIDEWATCH_CONF_SAMPLE_DIR ${CMAKE_CURRENT_LIST_DIR}/resources/conf)

# The debian layout: the settings that the programs only read go to the settings
# folder (/etc/tidewatch, where the package keeps them as its configuration files),
# log.yml naming the layout's log folder. server.yml is rewritten by the programs and
# holds the stored password, so it is no such file: its sample goes to
# share/tidewatch (owner only), for the package to copy into the settings folder
# once, and its explanation is documentation.
if(TIDEWATCH_LAYOUT STREQUAL "debian")
  file(READ ${TIDEWATCH_CONF_SAMPLE_DIR}/log.yml log_sample)
  string(REPLACE "\nfile: ../log/monitor\n" "\nfile: ${TIDEWATCH_LOG_FOLDER}monitor\n" layout_log_sample
                 "${log_sample}")
  if(layout_log_sample STREQUAL log_sample)
    message(FATAL_ERROR "log.yml's sample has no line 'file: ../log/monitor' to point at ${TIDEWATCH_LOG_FOLDER}")
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/log.yml "${layout_log_sample}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/log.yml ${TIDEWATCH_CONF_SAMPLE_DIR}/command.yml
          DESTINATION ${TIDEWATCH_CONF_FOLDER} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES ${TIDEWATCH_CONF_SAMPLE_DIR}/server.yml DESTINATION share/tidewatch
          PERMISSIONS OWNER_READ OWNER_WRITE)
  install(FILES ${TIDEWATCH_CONF_SAMPLE_DIR}/server.yml.example DESTINATION share/doc/tidewatch/examples
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  return()
endif()

# The folder layout: sample settings in conf/, beside the program folder. An
# administrator's own files are never replaced: a sample is installed only where no
# file of its name exists. server.yml holds the stored password and is readable by
# its owner only.
# server.yml.example explains server.yml, whose comments a save does not keep; it is
# documentation and always replaced by the current one.
install(FILES ${TIDEWATCH_CONF_SAMPLE_DIR}/server.yml.example DESTINATION conf
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(TIDEWATCH_SAMPLES_ONLY)
  install(FILES ${TIDEWATCH_CONF_SAMPLE_DIR}/log.yml DESTINATION conf RENAME log.yml.example
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(FILES ${TIDEWATCH_CONF_SAMPLE_DIR}/command.yml DESTINATION conf RENAME command.yml.example
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  return()
endif()
foreach(sample log.yml server.yml command.yml)
  if(sample STREQUAL "server.yml")
    set(sample_permissions "OWNER_READ OWNER_WRITE")
  else()
    set(sample_permissions "OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ")
  endif()
  install(CODE "
    set(conf_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/conf\")
    if(EXISTS \"\${conf_dir}/${sample}\")
      message(STATUS \"Keeping: \${conf_dir}/${sample}\")
    else()
      file(INSTALL \"${TIDEWATCH_CONF_SAMPLE_DIR}/${sample}\" DESTINATION \"\${conf_dir}\"
           PERMISSIONS ${sample_permissions})
    endif()
  ")
endforeach()
