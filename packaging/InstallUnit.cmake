# Writes dovrek.service for the folder being installed into (run by "cmake --install"; the
# install step sets DOVREK_USER and DOVREK_UNIT_TEMPLATE).
#
# systemd takes no program whose path holds a quote, a backslash or a control character, so such
# a folder gets no unit. Every path of the unit expands "%" as a specifier: it is doubled. The
# paths stand in quotes (a blank would end them); the command line's ":" keeps "$" from being
# read as a variable.
get_filename_component(DOVREK_DIR "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(refused FALSE)
if(DOVREK_DIR MATCHES "[\"'\\\\]")
  set(refused TRUE)
endif()
foreach(code RANGE 1 31)
  string(ASCII ${code} control)
  string(FIND "${DOVREK_DIR}" "${control}" at)
  if(at GREATER_EQUAL 0)
    set(refused TRUE)
  endif()
endforeach()
if(refused)
  message(FATAL_ERROR "A service unit cannot name a folder whose name holds a quote, a backslash or a control character: "
                      "${DOVREK_DIR} (dovrek.service was not written; install into a folder of another name)")
endif()
string(REPLACE "%" "%%" DOVREK_UNIT_DIR "${DOVREK_DIR}")
set(unit "$ENV{DESTDIR}${DOVREK_DIR}/dovrek.service")
message(STATUS "Installing: ${unit}")
configure_file("${DOVREK_UNIT_TEMPLATE}" "${unit}" @ONLY)
file(CHMOD "${unit}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
