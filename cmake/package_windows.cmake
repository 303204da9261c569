# The Windows package: cpack -G ZIP in the windows build gives
# simulator-VERSION-win64.zip, one folder of that name holding
# simulator.exe and, as text with Windows line ends, README.txt,
# LICENSE.txt, CHANGELOG.txt and the manual (simulator.txt, rendered by
# groff from the manual page).

install(TARGETS simulator RUNTIME DESTINATION .)

find_program(GROFF_PROGRAM groff REQUIRED)
set(texts "")
foreach(pair "README.md;README.txt" "LICENSE;LICENSE.txt"
             "CHANGELOG.md;CHANGELOG.txt")
  list(GET pair 0 source)
  list(GET pair 1 text)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source}
      -DOUT=${CMAKE_CURRENT_BINARY_DIR}/${text}
      -P ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake)
  list(APPEND texts ${CMAKE_CURRENT_BINARY_DIR}/${text})
endforeach()
# The manual in plain text: no overstrikes and no escape sequences.
add_custom_command(OUTPUT simulator-manual.txt
  COMMAND ${GROFF_PROGRAM} -man -Tascii -P-c -P-b -P-u simulator.1
    > simulator-manual.lf
  COMMAND ${CMAKE_COMMAND} -DIN=simulator-manual.lf -DOUT=simulator-manual.txt
    -P ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/simulator.1
    ${PROJECT_SOURCE_DIR}/cmake/crlf_text.cmake
  COMMENT "Rendering the manual as text")
list(APPEND texts ${CMAKE_CURRENT_BINARY_DIR}/simulator-manual.txt)
add_custom_target(windows_texts ALL DEPENDS ${texts})
add_dependencies(windows_texts version_files)
install(FILES ${texts} DESTINATION .)

set(CPACK_PACKAGE_NAME simulator)
set(CPACK_PACKAGE_VENDOR "the simulator authors")
# The version of the last build, which may be newer than this configure:
# the release's, or between releases the one cmake/version.cmake works out
# ("1.3.0~dev+g6008705"), read when cpack runs.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/package_version.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "\
include(\"${PROJECT_BINARY_DIR}/version.cmake\")
set(CPACK_PACKAGE_VERSION \"\${SIMULATOR_PACKAGE_VERSION}\")
set(CPACK_PACKAGE_FILE_NAME \"simulator-\${SIMULATOR_PACKAGE_VERSION}-win64\")
")
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
