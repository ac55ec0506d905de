# Read by cpack for each package it makes.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_MOVRA_STATIC)
  message(FATAL_ERROR "The Debian package needs the programs linked with the shared libraries: "
                      "configure with -DMOVRA_STATIC=OFF")
endif()
