# Installs the desktop entry with the installed program on its Exec line, under the prefix of
# this install (so `cmake --install --prefix` gets it right too).
set(BREVITOR_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${BREVITOR_BINDIR}/Glanceway")
# The Exec line quotes the program; these characters would need escapes that few readers honour.
if(BREVITOR_DESKTOP_EXEC MATCHES "[\"`$\\\\%]")
  message(FATAL_ERROR "The desktop entry can't name ${BREVITOR_DESKTOP_EXEC}: "
    "choose an install prefix without \", `, $, \\ or %.")
endif()
configure_file("${BREVITOR_DESKTOP_TEMPLATE}" "${BREVITOR_DESKTOP_STAGE}/${BREVITOR_APP_ID}.desktop" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${BREVITOR_DATADIR}/applications" TYPE FILE
  FILES "${BREVITOR_DESKTOP_STAGE}/${BREVITOR_APP_ID}.desktop")
