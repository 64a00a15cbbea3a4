# Tests of the source streams, the read-ahead cache and the write engine.
corvana_add_test(recorder_stream_cache_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/stream_StreamExTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cache_CacheThreadTest.cpp
  LIBS corvana_recorder
  PROPERTIES LABELS threads)
corvana_add_test(recorder_write_engine_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/write_ThWriteTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/write_ImageFileTest.cpp
  LIBS corvana_recorder corvana_isofs
  PROPERTIES LABELS threads)
# The component's write operations against the virtual recorder.
corvana_add_test(recorder_write_vrec_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/write_VrecTest.cpp
  LIBS corvana_recorder corvana_vrec
  PROPERTIES LABELS threads)
