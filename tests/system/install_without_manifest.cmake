# Installs a build tree into CMAKE_INSTALL_PREFIX as `cmake --install` does, but
# without the last step of the install script, which writes install_manifest.txt
# into the build tree: the system tests stage a copy and must leave the build tree
# as they found it.
#   cmake -DBUILD_DIR=<build tree> -DCMAKE_INSTALL_PREFIX=<folder> -P install_without_manifest.cmake
function(file)
  if(ARGV0 STREQUAL "WRITE" AND ARGV1 MATCHES "/install_manifest[^/]*[.]txt$")
    return()
  endif()
  _file(${ARGV})
endfunction()
include("${BUILD_DIR}/cmake_install.cmake")
