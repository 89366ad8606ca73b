# `cmake --install`: the program, its data folder, the desktop entry and the
# score file type (the shared MIME database picks the XML up from mime/packages),
# with their icons in the hicolor theme.
include(GNUInstallDirs)
install(TARGETS melvora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/strings/strings.tsv DESTINATION ${CMAKE_INSTALL_DATADIR}/melvora)
install(FILES ${CMAKE_SOURCE_DIR}/resources/install/expressions.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/melvora)
install(FILES ${CMAKE_SOURCE_DIR}/resources/install/melvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/install/melvora-enf.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
set(MELVORA_ICON_SIZES 16 32 48 64 128 256)
foreach(size IN LISTS MELVORA_ICON_SIZES)
  set(icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${size}/melvora.png DESTINATION ${icons}/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${size}/application-x-melvora-enf.png DESTINATION ${icons}/mimetypes)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/melvora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/application-x-melvora-enf.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)

# The install into a temporary prefix, checked with desktop-file-validate.
string(REPLACE ";" "," icon_sizes "${MELVORA_ICON_SIZES}")
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  add_test(NAME Install.IntoATemporaryPrefix
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_BINARY_DIR}/install-check
                   -DVALIDATE=${DESKTOP_FILE_VALIDATE} -DICON_SIZES=${icon_sizes} -P ${CMAKE_SOURCE_DIR}/cmake/InstallCheck.cmake)
endif()
