# ccache, set up so that a second clone in another folder hits the cache the
# first one filled: paths under the clone are hashed relative to it, and the
# precompiled headers are accepted as cached input.
if(NOT TALVESSA_CCACHE OR CMAKE_CXX_COMPILER_LAUNCHER)
    return()
endif()
find_program(TALVESSA_CCACHE_PROGRAM ccache)
if(NOT TALVESSA_CCACHE_PROGRAM)
    return()
endif()

# The settings travel in the launcher's environment, so a user's own ccache
# configuration and cache folder (default ~/.cache/ccache, or CCACHE_DIR)
# stay as they are.
set(_talvessa_ccache_env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    # Debug information names the folder it was compiled in; without this the
    # folder is part of the key and no other clone hits.
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)
set(CMAKE_CXX_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env ${_talvessa_ccache_env} ${TALVESSA_CCACHE_PROGRAM})
message(STATUS "Compiling through ${TALVESSA_CCACHE_PROGRAM}")
