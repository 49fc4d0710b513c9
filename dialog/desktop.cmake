# brindle runs as root, started through pkexec: a polkit action that names the
# installed program (administrator authentication, display kept for the GUI) and a
# menu entry that starts it that way, and a second one for the first configuration. Both are written at install time, so they name
# the program under the prefix actually installed to.
set(BRINDLE_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/resources)
install(CODE "
  set(BRINDLE_PATH \"\${CMAKE_INSTALL_PREFIX}/${TIDEWATCH_BIN_DIR}/brindle\")
  set(share \"${TIDEWATCH_DATA_DIR}\")
  if(NOT IS_ABSOLUTE \"\${share}\")
    set(share \"\${CMAKE_INSTALL_PREFIX}/\${share}\")
  endif()
  set(share \"\$ENV{DESTDIR}\${share}\")
  configure_file(\"${BRINDLE_RESOURCE_DIR}/brindle.policy.in\"
                 \"\${share}/polkit-1/actions/org.tidewatch.brindle.policy\" @ONLY)
  configure_file(\"${BRINDLE_RESOURCE_DIR}/brindle.desktop.in\"
                 \"\${share}/applications/tidewatch-brindle.desktop\" @ONLY)
  configure_file(\"${BRINDLE_RESOURCE_DIR}/brindle-initialize.desktop.in\"
                 \"\${share}/applications/tidewatch-brindle-initialize.desktop\" @ONLY)
  message(STATUS \"Installing: \${share}/polkit-1/actions/org.tidewatch.brindle.policy\")
  message(STATUS \"Installing: \${share}/applications/tidewatch-brindle.desktop\")
  message(STATUS \"Installing: \${share}/applications/tidewatch-brindle-initialize.desktop\")
")
