# Writes dovrek.service for the folder being installed into (run by "cmake --install"; the
# install step sets DOVREK_USER and DOVREK_UNIT_TEMPLATE).
#
# The unit names the folder bare (WorkingDirectory) and inside quotes (ReadWritePaths,
# ExecStart: a backslash and a quote escaped there). Each expands "%", so it is doubled; the
# command line's ":" keeps "$" from being read as a variable.
get_filename_component(DOVREK_DIR "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
if(DOVREK_DIR MATCHES "[\n\r]")
  message(FATAL_ERROR "A service unit cannot name a folder whose name holds a line break: ${DOVREK_DIR}")
endif()
string(REPLACE "%" "%%" DOVREK_UNIT_DIR "${DOVREK_DIR}")
string(REPLACE "\\" "\\\\" DOVREK_PATH_DIR "${DOVREK_UNIT_DIR}")
string(REPLACE "\"" "\\\"" DOVREK_PATH_DIR "${DOVREK_PATH_DIR}")
set(unit "$ENV{DESTDIR}${DOVREK_DIR}/dovrek.service")
message(STATUS "Installing: ${unit}")
configure_file("${DOVREK_UNIT_TEMPLATE}" "${unit}" @ONLY)
file(CHMOD "${unit}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
