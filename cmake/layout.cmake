# The installation layouts: where the programs go and where they find their settings,
# their state and their diagnostic log. The folders are compiled into the programs
# (config/layout.h.in); a relative folder is taken against the program's own folder,
# an absolute one stands as it is. Folder values end in '/'.
#
# tidewatch_layout_folders(<layout> <prefix>) sets <prefix>_BIN_DIR (below
# CMAKE_INSTALL_PREFIX), <prefix>_CONF_FOLDER, <prefix>_STATE_FOLDER and
# <prefix>_LOG_FOLDER in the caller's scope.
function(tidewatch_layout_folders layout prefix)
  if(layout STREQUAL "folder")
    set(bin bin)
    set(conf "../conf/")
    set(state "../PersistentData/")
    set(log "../log/")
  elseif(layout STREQUAL "debian")
    set(bin sbin)
    set(conf "/etc/tidewatch/")
    set(state "/var/lib/tidewatch/")
    set(log "/var/log/tidewatch/")
  else()
    message(FATAL_ERROR "TIDEWATCH_LAYOUT is folder or debian, not '${layout}'")
  endif()
  set(${prefix}_BIN_DIR ${bin} PARENT_SCOPE)
  set(${prefix}_CONF_FOLDER ${conf} PARENT_SCOPE)
  set(${prefix}_STATE_FOLDER ${state} PARENT_SCOPE)
  set(${prefix}_LOG_FOLDER ${log} PARENT_SCOPE)
endfunction()

# The metrics file for node_exporter's textfile collector, the same in both layouts:
# its folder (the one Debian's prometheus-node-exporter reads; metrics.yml may name
# another) and its name. The service writes it (config/layout.h) and the web console
# page reads it (cockpit/).
set(TIDEWATCH_METRICS_FOLDER "/var/lib/prometheus/node-exporter")
set(TIDEWATCH_METRICS_FILE_NAME "tidewatch.prom")
