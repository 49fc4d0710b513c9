# The installation layouts: where the programs go and where they find their settings,
# their state and their diagnostic log. The folders are compiled into the programs
# (config/layout.h.in); a relative folder is taken against the program's own folder,
# an absolute one stands as it is. Folder values end in '/'.
#
# tidewatch_layout_folders(<layout> <prefix>) sets <prefix>_BIN_DIR (below
# CMAKE_INSTALL_PREFIX), <prefix>_CONF_FOLDER, <prefix>_STATE_FOLDER,
# <prefix>_LOG_FOLDER and <prefix>_METRICS_FOLDER in the caller's scope.
#
# The metrics folder holds the one file the service writes for node_exporter's textfile
# collector. It is the service's own, apart from the state folder (0700): root-owned
# and 0755, so that node_exporter (user prometheus) can read the file through it, and
# nobody but root can change it. node_exporter's own folder belongs to its user, so the
# service never reads or writes there; a link of ours in it names this file.
function(tidewatch_layout_folders layout prefix)
  if(layout STREQUAL "folder")
    set(bin bin)
    set(conf "../conf/")
    set(state "../PersistentData/")
    set(log "../log/")
    set(metrics "../metrics/")
  elseif(layout STREQUAL "debian")
    set(bin sbin)
    set(conf "/etc/tidewatch/")
    set(state "/var/lib/tidewatch/")
    set(log "/var/log/tidewatch/")
    set(metrics "/var/lib/tidewatch-metrics/")
  else()
    message(FATAL_ERROR "TIDEWATCH_LAYOUT is folder or debian, not '${layout}'")
  endif()
  set(${prefix}_BIN_DIR ${bin} PARENT_SCOPE)
  set(${prefix}_CONF_FOLDER ${conf} PARENT_SCOPE)
  set(${prefix}_STATE_FOLDER ${state} PARENT_SCOPE)
  set(${prefix}_LOG_FOLDER ${log} PARENT_SCOPE)
  set(${prefix}_METRICS_FOLDER ${metrics} PARENT_SCOPE)
endfunction()

# The metrics file's name, the same in both layouts: the service writes it in the
# layout's metrics folder (or the one metrics.yml names), the web console page reads
# it there (cockpit/), and -install and the package link it into node_exporter's
# textfile folder (the one Debian's prometheus-node-exporter reads) under that name.
set(TIDEWATCH_METRICS_FILE_NAME "tidewatch.prom")
set(TIDEWATCH_EXPORTER_FOLDER "/var/lib/prometheus/node-exporter")
