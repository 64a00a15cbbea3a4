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

# Pictures of the operation windows for the README (scripts/screenshots); not a test.
add_executable(corvana-window-shots ${CMAKE_CURRENT_LIST_DIR}/WindowShots.cpp)
target_link_libraries(corvana-window-shots PRIVATE corvana_gui corvana_recorder corvana_vrec)
target_compile_definitions(corvana-window-shots PRIVATE CORVANA_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(corvana-window-shots wnaspi32)
