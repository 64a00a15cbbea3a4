# Installs the build into PREFIX and checks that everything a desktop needs
# is where it looks for it.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path
    bin/corvana
    bin/corvana-cli
    lib/libwnaspi32.so
    share/applications/corvana.desktop
    share/icons/hicolor/scalable/apps/corvana.svg
    share/metainfo/org.corvana.Corvana.metainfo.xml
    share/mime/packages/corvana.xml)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND desktop-file-validate ${PREFIX}/share/applications/corvana.desktop RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed desktop entry is not valid")
endif()
execute_process(COMMAND appstreamcli validate --no-net ${PREFIX}/share/metainfo/org.corvana.Corvana.metainfo.xml
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed metainfo is not valid")
endif()
file(REMOVE_RECURSE ${PREFIX})
