# `cmake --install`: the program, its data folder, the desktop entry and the
# score file type (the shared MIME database picks the XML up from mime/packages).
include(GNUInstallDirs)
install(TARGETS melvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/strings/strings.tsv DESTINATION ${CMAKE_INSTALL_DATADIR}/melvora)
install(FILES ${CMAKE_SOURCE_DIR}/resources/install/expressions.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/melvora)
install(FILES ${CMAKE_SOURCE_DIR}/resources/install/melvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/install/melvora-enf.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# The install into a temporary prefix, checked with desktop-file-validate.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME Install.IntoATemporaryPrefix
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
                   -DVALIDATE=${DESKTOP_FILE_VALIDATE} -P ${CMAKE_SOURCE_DIR}/cmake/InstallCheck.cmake)
endif()
