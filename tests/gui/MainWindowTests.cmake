# Tests of the main window: its parts, the single-instance rule, the Send To
# entry and the project tree view.
set(MW_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/mainwindow)

# A program reduced to the single-instance election, run as several processes.
add_executable(single_instance_probe ${MW_TEST_DIR}/SingleInstanceProbe.cpp)
target_link_libraries(single_instance_probe PRIVATE corvana_gui)

corvana_add_test(mainwindow_tests
  SOURCES
    ${MW_TEST_DIR}/GuiTestMain.cpp
    ${MW_TEST_DIR}/ProjectTreeViewTest.cpp
    ${MW_TEST_DIR}/SendToTest.cpp
    ${MW_TEST_DIR}/SingleInstanceTest.cpp
    ${MW_TEST_DIR}/WindowPartsTest.cpp
  LIBS corvana_gui Qt6::Test)
add_dependencies(mainwindow_tests single_instance_probe)

# The README's pictures of the windows (scripts/screenshots runs it).
add_executable(gui_screenshots ${MW_TEST_DIR}/Screenshots.cpp)
target_link_libraries(gui_screenshots PRIVATE corvana_gui)

# The main window end to end on the virtual recorder (instant mode). It starts
# operations, so it carries the label of the operation windows' tests.
corvana_add_test(mainwindow_e2e_tests
  SOURCES ${MW_TEST_DIR}/MainWindowTest.cpp
  LIBS corvana_gui corvana_recorder corvana_vrec Qt6::Test
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen LABELS gui-ops)
target_include_directories(mainwindow_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(mainwindow_e2e_tests wnaspi32 corvana aspi_missing_entry)
