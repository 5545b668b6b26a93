# The interface the program embeds (ui/, built with Vite). With Node.js 20.19 or newer and npm, the
# build installs the locked node packages (npm ci) when package.json or package-lock.json changed,
# builds the interface into ${CMAKE_BINARY_DIR}/interface/dist when one of its sources changed, and
# embeds that. Without them it embeds a ui/dist built by hand, or else the small stand-in page, and
# says at configure time how to get Node.js.
#
# Sets INTERFACE_DIR (the folder whose files are embedded) and INTERFACE_DEPENDS (what the
# embedding step waits for: the built index.html, or the files of a fixed folder).

set(CORVANE_NODE_MINIMUM 20.19)
option(CORVANE_BUILD_INTERFACE "Build the interface (ui/) with Node.js as part of the build" ON)

# The first node that is new enough: the project-local one scripts/setup installs, then PATH's.
function(corvane_find_node out_node out_version)
  set(${out_node} "" PARENT_SCOPE)
  set(${out_version} "" PARENT_SCOPE)
  set(candidates "")
  if(EXISTS "${CMAKE_SOURCE_DIR}/.tools/node/bin/node")
    list(APPEND candidates "${CMAKE_SOURCE_DIR}/.tools/node/bin/node")
  endif()
  find_program(path_node NAMES node nodejs NO_CACHE)
  if(path_node)
    list(APPEND candidates "${path_node}")
  endif()
  set(found_version "")
  foreach(node IN LISTS candidates)
    execute_process(COMMAND "${node}" --version OUTPUT_VARIABLE version RESULT_VARIABLE rc
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^v" "" version "${version}")
    if(rc EQUAL 0 AND version MATCHES "^[0-9]+\\.[0-9]+")
      if(NOT found_version)
        set(found_version "${version}")
      endif()
      if(version VERSION_GREATER_EQUAL CORVANE_NODE_MINIMUM)
        set(${out_node} "${node}" PARENT_SCOPE)
        set(${out_version} "${version}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out_version} "${found_version}" PARENT_SCOPE)
endfunction()

set(UI_DIR "${CMAKE_SOURCE_DIR}/ui")
set(INTERFACE_BUILT FALSE)
if(CORVANE_BUILD_INTERFACE)
  corvane_find_node(CORVANE_NODE CORVANE_NODE_VERSION)
  find_program(CORVANE_NPM npm NO_CACHE)
  if(CORVANE_NODE AND CORVANE_NPM)
    set(INTERFACE_BUILT TRUE)
  else()
    if(CORVANE_NODE_VERSION AND NOT CORVANE_NODE)
      set(why "Node.js ${CORVANE_NODE_VERSION} is too old (the interface needs ${CORVANE_NODE_MINIMUM} or newer)")
    elseif(NOT CORVANE_NODE_VERSION)
      set(why "Node.js was not found")
    else()
      set(why "npm was not found")
    endif()
    set(how "To build the real interface, run scripts/setup (it installs Debian's nodejs and npm, or a pinned "
            "Node.js ${CORVANE_NODE_MINIMUM}+ into .tools/node when Debian's is older), then configure again "
            "(cmake --preset default).")
    string(JOIN "" how ${how})
  endif()
endif()

if(INTERFACE_BUILT)
  get_filename_component(node_dir "${CORVANE_NODE}" DIRECTORY)
  # npm and the packages' scripts start "node" from PATH: the chosen one comes first.
  set(node_env ${CMAKE_COMMAND} -E env "PATH=${node_dir}:$ENV{PATH}")
  # npm writes node_modules/.package-lock.json on every install: a deleted node_modules installs again.
  set(installed "${UI_DIR}/node_modules/.package-lock.json")
  add_custom_command(
    OUTPUT "${installed}"
    COMMAND ${node_env} "${CORVANE_NPM}" ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch "${installed}"
    DEPENDS "${UI_DIR}/package.json" "${UI_DIR}/package-lock.json"
    WORKING_DIRECTORY "${UI_DIR}"
    COMMENT "Installing the interface's node packages (npm ci)"
    VERBATIM)
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS "${UI_DIR}/src/*" "${UI_DIR}/public/*")
  # Tests and their helpers are not part of the built interface.
  list(FILTER ui_sources EXCLUDE REGEX "\\.test\\.tsx?$|/src/testing/")
  set(INTERFACE_DIR "${CMAKE_BINARY_DIR}/interface/dist")
  set(INTERFACE_DEPENDS "${INTERFACE_DIR}/index.html")
  add_custom_command(
    OUTPUT "${INTERFACE_DIR}/index.html"
    COMMAND ${node_env} "${CORVANE_NODE}" "${UI_DIR}/node_modules/vite/bin/vite.js" build --logLevel warn
            --outDir "${INTERFACE_DIR}" --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch "${INTERFACE_DIR}/index.html"
    DEPENDS "${installed}" ${ui_sources} "${UI_DIR}/index.html" "${UI_DIR}/vite.config.ts" "${UI_DIR}/tsconfig.json"
    WORKING_DIRECTORY "${UI_DIR}"
    COMMENT "Building the interface (vite build) with Node.js ${CORVANE_NODE_VERSION}"
    VERBATIM)
  message(STATUS "Interface: built from ui/ with Node.js ${CORVANE_NODE_VERSION} (${CORVANE_NODE})")
elseif(EXISTS "${UI_DIR}/dist/index.html")
  # Built by hand (npm run build in ui/): embedded as it is.
  set(INTERFACE_DIR "${UI_DIR}/dist")
  file(GLOB_RECURSE INTERFACE_DEPENDS CONFIGURE_DEPENDS "${INTERFACE_DIR}/*")
  if(why)
    message(WARNING "${why}, so the program embeds the ui/dist built earlier, which may be out of date. ${how}")
  endif()
else()
  set(INTERFACE_DIR "${CMAKE_SOURCE_DIR}/data/ui_placeholder")
  file(GLOB_RECURSE INTERFACE_DEPENDS CONFIGURE_DEPENDS "${INTERFACE_DIR}/*")
  if(why)
    message(WARNING "${why}, so the program embeds a stand-in page instead of the interface. ${how}")
  else()
    message(STATUS "Interface: the stand-in page (CORVANE_BUILD_INTERFACE is OFF)")
  endif()
endif()
