cmake_minimum_required(VERSION 3.25)
# Installs the build into PREFIX and checks that every file is where the
# programs, the desktop, man, bash-completion and the Debian package look for
# it (and nothing else is installed), that the desktop's own tools accept the
# desktop files, and that the installed programs find the plugin in their own
# library folder.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
    bin/corvana
    bin/corvana-cli
    bin/corvana-vrec
    ${PLUGIN_DIR}/libwnaspi32.so
    share/applications/corvana.desktop
    share/icons/hicolor/scalable/apps/corvana.svg
    share/metainfo/org.corvana.Corvana.metainfo.xml
    share/mime/packages/corvana.xml
    share/man/man1/corvana.1.gz
    share/man/man1/corvana-cli.1.gz
    share/man/man1/corvana-vrec.1.gz
    share/bash-completion/completions/corvana-cli
    share/bash-completion/completions/corvana-vrec
    share/doc/corvana/copyright
    share/doc/corvana/changelog.gz
    share/lintian/overrides/corvana)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
foreach(path IN LISTS expected)
  if(NOT path IN_LIST installed)
    message(SEND_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(path IN LISTS installed)
  if(NOT path IN_LIST expected)
    message(SEND_ERROR "installed but not expected: ${path}")
  endif()
endforeach()

# Compressed as gzip -9n: no name and no time stamp in the header.
foreach(path IN LISTS expected)
  if(path MATCHES "\\.gz$" AND EXISTS ${PREFIX}/${path})
    file(READ ${PREFIX}/${path} header LIMIT 10 HEX)
    if(NOT header MATCHES "^1f8b0800000000000203$")
      message(SEND_ERROR "${path} is not compressed with gzip -9n: header ${header}")
    endif()
  endif()
endforeach()

execute_process(COMMAND desktop-file-validate ${PREFIX}/share/applications/corvana.desktop RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the installed desktop entry is not valid: ${result}")
endif()
execute_process(COMMAND appstreamcli validate --no-net ${PREFIX}/share/metainfo/org.corvana.Corvana.metainfo.xml
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the installed metainfo is not valid: ${result}")
endif()

# Without a real drive the installed program falls back to the virtual
# recorder, which it can only find in its own library folder (the build's
# lib/ is not beside it).
file(GLOB real_drives /sys/class/block/sr*)
if(NOT real_drives)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env CORVANA_VREC_DIR=${PREFIX}/vrec ${PREFIX}/bin/corvana-cli drives
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT out MATCHES "CORVANA")
    message(SEND_ERROR "the installed corvana-cli does not find the virtual recorder: ${result}\n${out}${err}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
