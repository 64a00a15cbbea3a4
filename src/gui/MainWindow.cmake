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

# Qt's own Russian texts (the buttons of the standard dialogs, the file
# dialogs) are the system's Qt translations, loaded at start (the package
# recommends them): a build says when they are missing.
find_file(CORVANA_QTBASE_RU_QM qtbase_ru.qm
          PATHS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}" /usr/share/qt6/translations NO_DEFAULT_PATH)
if(NOT CORVANA_QTBASE_RU_QM)
  message(WARNING "qtbase_ru.qm not found (Debian: qt6-translations-l10n): the standard dialogs stay English")
endif()
