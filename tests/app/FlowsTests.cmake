# Tests of the command flows (write command, disc commands, session browser,
# floppy reading) against a scripted recorder and front end.
corvana_add_test(app_flows_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/flows/BurnFlowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flows/DiscCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flows/SessionBrowserTest.cpp
  LIBS corvana_app Qt6::Core)
target_include_directories(app_flows_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/flows)
