# The command flows (write command, disc commands, session browser, floppy
# reading), built into corvana_app.
target_sources(corvana_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/flows/BurnFlow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/ContentCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/DiscCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/FloppyReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/FlowContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/FlowContext.h
  ${CMAKE_CURRENT_LIST_DIR}/flows/ImageFileCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/ImageTarget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/ImportLeftOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/OpenRecording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/ProjectBinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/SafeNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/SessionBrowser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/SessionInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/SourceComparer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/Speeds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/Sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/StreamHashers.cpp
)
# SHA-256 of the content check and the checksum list.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(corvana_app PRIVATE OpenSSL::Crypto)

# The binding to the recording component, and the application core built on it.
target_sources(corvana_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/flows/BriselRecorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows/ChecksumListMaker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/AppCore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/AppCore.h
  ${CMAKE_CURRENT_LIST_DIR}/core/OptionMapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/OptionMapping.h)
target_link_libraries(corvana_app PUBLIC corvana_recorder corvana_isofs corvana_drive corvana_transport)
