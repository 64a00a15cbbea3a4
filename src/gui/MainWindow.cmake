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
