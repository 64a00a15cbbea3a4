# Tests of the operation windows: Qt Test on the offscreen platform, end to end
# on the virtual recorder (its plugin, instant mode). They start operations,
# so they carry the label gui-ops for the ThreadSanitizer run.
find_package(Qt6 REQUIRED COMPONENTS Test)
corvana_add_test(gui_operation_windows_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/OperationWindowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SessionBrowserWindowTest.cpp
  LIBS corvana_gui corvana_recorder corvana_vrec Qt6::Test
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen LABELS gui-ops)
target_include_directories(gui_operation_windows_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(gui_operation_windows_tests wnaspi32)
