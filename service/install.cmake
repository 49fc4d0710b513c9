# Installation and removal of the service and its event source.
add_library(tw_install STATIC
  ${CMAKE_CURRENT_LIST_DIR}/service_install.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_sandbox.cpp
)
target_link_libraries(tw_install PUBLIC tw_messages tw_platform tw_log_config)
tidewatch_warnings(tw_install)

# Sample settings in conf/, beside the program folder. An administrator's own files
# are never replaced: a sample is installed only where no file of its name exists.
# server.yml holds the stored password and is readable by its owner only.
set(TIDEWATCH_CONF_SAMPLE_DIR ${CMAKE_CURRENT_LIST_DIR}/resources/conf)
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
