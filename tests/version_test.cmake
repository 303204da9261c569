# Checks the version cmake/version.cmake works out, in a small git checkout
# made here: a commit that is not the release tag is a build between
# releases, named by its commit; the tagged commit and a tree without git
# metadata are the release. Run as
#   cmake -DSOURCE_DIR=... -DGIT_EXECUTABLE=... -DWORK_DIR=... -P version_test.cmake

set(release 1.3.0)
set(tree "${WORK_DIR}/tree")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${tree}/src/app" "${tree}/docs" "${build}")
file(COPY "${SOURCE_DIR}/src/app/version.h.in" DESTINATION "${tree}/src/app")
file(COPY "${SOURCE_DIR}/docs/simulator.1.in" DESTINATION "${tree}/docs")

function(git)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${tree}"
      -c user.name=test -c user.email=test@example.invalid
      -c commit.gpgsign=false -c tag.gpgsign=false ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN}: ${output}")
  endif()
endfunction()

function(head_commit out)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${tree}" rev-parse --short=7 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${commit}" PARENT_SCOPE)
endfunction()

# Works the version out as a build does and checks what each file says.
function(expect text package_version)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree}
      -DBINARY_DIR=${build} -DRELEASE_VERSION=${release}
      -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
      -P "${SOURCE_DIR}/cmake/version.cmake"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/version.cmake failed")
  endif()
  file(READ "${build}/generated/version.h" header)
  string(FIND "${header}" "kVersion = \"${text}\";" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "version.h does not say ${text}:\n${header}")
  endif()
  file(READ "${build}/simulator.1" page)
  string(FIND "${page}" "\"simulator ${text}\"" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manual page does not say simulator ${text}")
  endif()
  include("${build}/version.cmake")
  if(NOT SIMULATOR_PACKAGE_VERSION STREQUAL package_version)
    message(FATAL_ERROR "package version ${SIMULATOR_PACKAGE_VERSION}, "
      "expected ${package_version}")
  endif()
  message(STATUS "${text}, packaged as ${package_version}")
endfunction()

git(init -q)
file(WRITE "${tree}/a.txt" "one")
git(add a.txt)
git(commit -q -m one)
head_commit(first)
expect("${release}-dev (${first})" "${release}~dev+g${first}")

git(tag v${release})
expect("${release}" "${release}")

# Another tag on the same commit changes nothing.
git(tag v9.9.9)
expect("${release}" "${release}")

file(WRITE "${tree}/a.txt" "two")
git(commit -q -a -m two)
head_commit(second)
expect("${release}-dev (${second})" "${release}~dev+g${second}")

# A release tarball: no git metadata.
file(REMOVE_RECURSE "${tree}/.git")
expect("${release}" "${release}")
file(REMOVE_RECURSE "${WORK_DIR}")
