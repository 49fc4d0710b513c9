# Installs a build tree into CMAKE_INSTALL_PREFIX as `cmake --install` does, but
# without the last step of the install script, which writes install_manifest.txt
# into the build tree: the system tests stage a copy and must leave the build tree
# as they found it. The tools component (the simulator) is installed as well.
#   cmake -DBUILD_DIR=<build tree> -DCMAKE_INSTALL_PREFIX=<folder> -P install_without_manifest.cmake
function(file)
  if(ARGV0 STREQUAL "WRITE" AND ARGV1 MATCHES "/install_manifest[^/]*[.]txt$")
    return()
  endif()
  _file(${ARGV})
endfunction()
include("${BUILD_DIR}/cmake_install.cmake")
# The controller simulator too: a development tool that a plain install leaves out.
set(CMAKE_INSTALL_COMPONENT tools)
include("${BUILD_DIR}/cmake_install.cmake")
