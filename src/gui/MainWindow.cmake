# The main window, its project tree view, drive menu, indicator, settings and
# about windows, single instance and desktop integration.
target_sources(corvana_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AboutWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddProgress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiscIndicator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileProperties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectTreeView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SendTo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
)
# The about window shows the build's version.
target_compile_definitions(corvana_gui PRIVATE CORVANA_VERSION="${PROJECT_VERSION}")

# What a Linux desktop expects: the programs, the plugin folder (the virtual
# recorder is found there when no drive answers), the desktop entry with the
# project MIME type, the icon and the AppStream metainfo.
# The program is defined after this list is read: its rule waits for the end of the folder.
cmake_language(DEFER CALL install TARGETS corvana RUNTIME DESTINATION bin)
install(TARGETS corvana-cli RUNTIME DESTINATION bin)
install(TARGETS wnaspi32 LIBRARY DESTINATION lib)
install(FILES ${PROJECT_SOURCE_DIR}/data/corvana.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/corvana.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/corvana.metainfo.xml
        DESTINATION share/metainfo RENAME org.corvana.Corvana.metainfo.xml)
install(FILES ${PROJECT_SOURCE_DIR}/data/corvana-mime.xml DESTINATION share/mime/packages RENAME corvana.xml)
