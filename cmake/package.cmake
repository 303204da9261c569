# The Debian package: cpack -G DEB in a build folder. Besides the program and
# its manual page it holds, in share/doc/simulator, the copyright file in
# Debian's machine-readable format, the project's changelog (changelog.gz)
# and the package's own (changelog.Debian.gz), both gzipped as Debian keeps
# them. The package's version is the project's with a Debian revision; for a
# build between releases, the one cmake/version.cmake works out at the last
# build ("1.3.0~dev+g6008705-1"), read when cpack runs.

set(CPACK_PACKAGE_NAME simulator)
set(CPACK_PACKAGE_VENDOR "the simulator authors")
set(CPACK_PACKAGE_CONTACT
  "simulator maintainers <maintainers@users.noreply.c-seed-59b7b715.example>")
# The synopsis, and the extended description, which CPack lays out as
# Debian wants it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "batch simulator of a two-input, two-output model over a CSV file")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Reads pairs of numbers from input.csv in the current directory and writes,
for every record, the pair to outputX.csv and the model's two outputs
z1 = ((x1 - x2) + x2*x2) + 5 and z2 = (x1*x2) + 5 to outputZ.csv, in one
streaming pass on every core. Numbers are read as strtod reads them and
written as printf writes them with %g, whatever the locale.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Directories as Debian wants them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(SIMULATOR_DEB_VERSION
  "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# A release is packaged only with its entries in both changelogs: the
# project's (CHANGELOG.md) and the package's (packaging/debian/changelog),
# whose first entry is this version with this revision. A build between
# releases may be on its way to that entry (CHANGELOG.md's "Unreleased").
if(SIMULATOR_VERSION STREQUAL PROJECT_VERSION)
  file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" release_heading
    REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+$")
  if(NOT release_heading)
    message(FATAL_ERROR
      "CHANGELOG.md has no entry \"## [${PROJECT_VERSION}] - YYYY-MM-DD\"")
  endif()
endif()
set(debian_changelog "${PROJECT_SOURCE_DIR}/packaging/debian/changelog")
file(STRINGS "${debian_changelog}" debian_entry LIMIT_COUNT 1)
if(NOT debian_entry MATCHES "^simulator \\(${SIMULATOR_DEB_VERSION}\\) ")
  message(FATAL_ERROR "The first entry of ${debian_changelog} is not "
    "for ${SIMULATOR_DEB_VERSION}: add one")
endif()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${debian_changelog}")

install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/copyright"
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT changelog.gz changelog.Debian.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
      > changelog.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c "${debian_changelog}"
      > changelog.Debian.gz
    DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${debian_changelog}"
    COMMENT "Compressing the changelogs")
  add_custom_target(changelogs ALL
    DEPENDS changelog.gz changelog.Debian.gz)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz"
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The package's own changelog only in the package, not in an install of
  # the project by cmake --install.
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz"
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# The version of the last build, which may be newer than this configure.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/package_version.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "\
include(\"${PROJECT_BINARY_DIR}/version.cmake\")
set(CPACK_PACKAGE_VERSION \"\${SIMULATOR_PACKAGE_VERSION}\")
set(CPACK_DEBIAN_PACKAGE_VERSION \"\${SIMULATOR_PACKAGE_VERSION}\")
")

# One package holding every component, the Debian changelog's too.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified debian)
include(CPack)
