# Builds the web client (npm run build in web/) and packs web/dist into the
# web client tree; when web/dist cannot be built, packs the placeholder page
# so the shell still builds.
#   cmake -DWEB_DIR=... -DPLACEHOLDER=... -DPACK=... -DOUT=... -P web_client_tree.cmake
set(root "${PLACEHOLDER}")
if(EXISTS "${WEB_DIR}/package.json" AND EXISTS "${WEB_DIR}/node_modules")
  execute_process(COMMAND npm run build WORKING_DIRECTORY "${WEB_DIR}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 AND EXISTS "${WEB_DIR}/dist/index.html")
    set(root "${WEB_DIR}/dist")
  else()
    message(WARNING "web client build failed; embedding the placeholder page instead\n${out}")
  endif()
else()
  message(STATUS "no web client to build (web/package.json or web/node_modules missing); embedding the placeholder page")
endif()
execute_process(COMMAND "${PACK}" tree "${OUT}" "${root}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing the web client tree from ${root} failed")
endif()
