# The version a build names, worked out from the source tree and written
# into the files that carry it. Run at configure time and again at every
# build (cmake -P), so that a new commit gives the right text without a new
# configure; each file is rewritten only when its text changes, so an
# unchanged version rebuilds nothing.
#
# A release is a tree whose HEAD is the commit tagged v<RELEASE_VERSION>, or
# a tree without git metadata (a release tarball): its version is
# RELEASE_VERSION. Any other git checkout is a build between releases:
# "<RELEASE_VERSION>-dev (<commit>)" for --version and the manual page, and
# "<RELEASE_VERSION>~dev+g<commit>" for the package, which sorts before the
# release.
#
# In: SOURCE_DIR, BINARY_DIR, RELEASE_VERSION, GIT_EXECUTABLE (may be empty
# or not found). Out: BINARY_DIR/generated/version.h, BINARY_DIR/simulator.1
# and BINARY_DIR/version.cmake, which sets SIMULATOR_VERSION and
# SIMULATOR_PACKAGE_VERSION for the package; the same two variables are set
# for a caller that include()s this file.

set(SIMULATOR_VERSION "${RELEASE_VERSION}")
set(SIMULATOR_PACKAGE_VERSION "${RELEASE_VERSION}")
if(EXISTS "${SOURCE_DIR}/.git")
  set(commit "")
  set(tagged "")
  if(GIT_EXECUTABLE)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE commit_status ERROR_QUIET)
    if(NOT commit_status EQUAL 0)
      set(commit "")
    endif()
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse HEAD
              "refs/tags/v${RELEASE_VERSION}^{commit}"
      OUTPUT_VARIABLE heads OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE tag_status ERROR_QUIET)
    if(tag_status EQUAL 0)
      string(REPLACE "\n" ";" heads "${heads}")
      list(GET heads 0 head)
      list(GET heads 1 tag)
      if(head STREQUAL tag)
        set(tagged TRUE)
      endif()
    endif()
  endif()
  if(NOT tagged)
    if(commit)
      set(SIMULATOR_VERSION "${RELEASE_VERSION}-dev (${commit})")
      set(SIMULATOR_PACKAGE_VERSION "${RELEASE_VERSION}~dev+g${commit}")
    else()
      # A checkout whose commit cannot be read (git missing): still not the
      # release.
      set(SIMULATOR_VERSION "${RELEASE_VERSION}-dev")
      set(SIMULATOR_PACKAGE_VERSION "${RELEASE_VERSION}~dev")
    endif()
  endif()
endif()

configure_file("${SOURCE_DIR}/src/app/version.h.in"
  "${BINARY_DIR}/generated/version.h" @ONLY)
configure_file("${SOURCE_DIR}/docs/simulator.1.in"
  "${BINARY_DIR}/simulator.1" @ONLY)
set(version_script "set(SIMULATOR_VERSION \"${SIMULATOR_VERSION}\")
set(SIMULATOR_PACKAGE_VERSION \"${SIMULATOR_PACKAGE_VERSION}\")
")
set(version_file "${BINARY_DIR}/version.cmake")
set(old_script "")
if(EXISTS "${version_file}")
  file(READ "${version_file}" old_script)
endif()
if(NOT old_script STREQUAL version_script)
  file(WRITE "${version_file}" "${version_script}")
endif()
