# Builds the front-end: installs the locked packages first when a fresh
# clone has none, then runs the production build.
# Usage: cmake -DNPM=npm -DDIR=frontend -P npm_build.cmake
if(NOT EXISTS ${DIR}/node_modules/.package-lock.json)
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${DIR} COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND ${NPM} run build --silent WORKING_DIRECTORY ${DIR} COMMAND_ERROR_IS_FATAL ANY)
