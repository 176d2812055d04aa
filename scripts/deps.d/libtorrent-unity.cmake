# Included by libtorrent's own CMakeLists.txt (CMAKE_PROJECT_INCLUDE, scripts/deps.d/70-libtorrent.sh):
# its sources are compiled in batches (a unity build, half the time), except those that would
# leak into the next source of a batch: namespace-wide using directives and aliases, macros,
# file-local helpers of the same name as another file's.
file(GLOB norr_sources RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
set(norr_alone src/puff.cpp src/posix_part_file.cpp src/path.cpp)
foreach(source ${norr_sources})
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${source} leaks
       REGEX "^[ \t]*using namespace (aux|libtorrent|lt|std::placeholders)|^namespace [a-z_]+ = |^#[ \t]*define ")
  if(leaks)
    list(APPEND norr_alone ${source})
  endif()
endforeach()
file(GLOB norr_ed25519 RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/src/ed25519/*.cpp)
list(APPEND norr_alone ${norr_ed25519})
set_source_files_properties(${norr_alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
