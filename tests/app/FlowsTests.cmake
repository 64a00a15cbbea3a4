# Tests of the command flows (write command, disc commands, session browser,
# floppy reading) against a scripted recorder and front end, and on the
# recording component with the virtual recorder.
corvana_add_test(app_flows_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/flows/BurnFlowTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flows/ChecksumListTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flows/DiscCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flows/SessionBrowserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flows/SourceComparerTest.cpp
  LIBS corvana_app Qt6::Core
  PROPERTIES LABELS threads)
target_include_directories(app_flows_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/flows)

corvana_add_test(app_flows_vrec_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flows/VirtualRecorderFlowTest.cpp
  LIBS corvana_app corvana_vrec Qt6::Core
  PROPERTIES LABELS threads)
target_include_directories(app_flows_vrec_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/flows)
add_dependencies(app_flows_vrec_tests wnaspi32)

# The application core on the virtual recorder (its plugin and its tool).
corvana_add_test(app_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core/AppCoreTest.cpp
  LIBS corvana_app Qt6::Core Qt6::Test
  PROPERTIES LABELS threads)
target_include_directories(app_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/flows)
add_dependencies(app_core_tests wnaspi32 corvana-vrec)
