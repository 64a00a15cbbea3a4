# The operation windows: write options, progress, speed choice, read loop,
# session browser, and the front-end port the command flows ask.
target_sources(corvana_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GuiPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GuiPort.h
  ${CMAKE_CURRENT_LIST_DIR}/BurnOptionsWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BurnOptionsWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/CheckResultWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CheckResultWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/SpeedWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpeedWindows.h
  ${CMAKE_CURRENT_LIST_DIR}/OperationWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OperationWindows.h
  ${CMAKE_CURRENT_LIST_DIR}/SessionBrowserWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionBrowserWindow.h)
