# Source streams, the read-ahead cache and the write engine.
target_sources(corvana_recorder PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/StreamEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThreadPriority.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WakeSignal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CacheThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileTableSources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThWrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriteEntryPoints.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BriselWrite.cpp
)
