# The installer's version (four numbers): the files' VERSIONINFO on Windows
# and the "installer_version" the installer reports, on both platforms.
set(VELMORA_VERSION 23.1.5.0 CACHE STRING
    "The programs' version (four numbers), shown in the files' Properties and reported by the installer")
if(NOT VELMORA_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VELMORA_VERSION must be four numbers, like 23.1.5.0: ${VELMORA_VERSION}")
endif()
