# A compiler cache where one is installed: a second build of the same sources, in another clone
# on the same machine too, takes its objects from there. The build is the same without it.
find_program(TEZO_CCACHE ccache)
if(TEZO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Paths under the source tree are hashed relative to it, and the working folder not at all, so
  # clones in other folders share the cache; objects built on a precompiled header are cached too.
  cmake_path(GET CMAKE_SOURCE_DIR PARENT_PATH tezo_cache_base)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${tezo_cache_base} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,pch_defines,time_macros ${TEZO_CCACHE})
endif()
