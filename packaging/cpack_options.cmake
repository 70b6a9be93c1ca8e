# SPDX-License-Identifier: MIT
# Read by cpack before it makes a package. Without dpkg-shlibdeps CPack would
# quietly write a package that depends on nothing, which installs and then
# fails to start where libc is too old: stop instead.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  cmake_policy(PUSH)
  cmake_policy(SET CMP0109 NEW)  # a file counts only when it may be run, as for CPack itself
  find_program(PAKLIST_DPKG_SHLIBDEPS dpkg-shlibdeps)
  cmake_policy(POP)
  if(NOT PAKLIST_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is needed to work out the package's Depends: "
                        "install dpkg-dev")
  endif()
endif()
