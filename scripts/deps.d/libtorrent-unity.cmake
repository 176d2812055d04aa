# Included by libtorrent's own CMakeLists.txt (CMAKE_PROJECT_INCLUDE, scripts/deps.d/70-libtorrent.sh).
# Its sources are compiled in batches (a unity build, half the time), except those that would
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

# Most of a source's time goes on the same Asio and libtorrent headers: they are compiled once,
# into a precompiled header. Not for sources that set feature macros before their first system
# header (64-bit stat times on MinGW, _GNU_SOURCE): with the headers already in, those would
# silently lose their effect. NORR_FIRST_INCLUDE (stddef.h on i686) comes first everywhere.
set(norr_no_pch ${norr_ed25519} src/puff.cpp)
foreach(source ${norr_sources})
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${source} feature REGEX "^#[ \t]*define[ \t]+_")
  if(feature)
    list(APPEND norr_no_pch ${source})
  endif()
endforeach()
set_source_files_properties(${norr_no_pch} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
if(NORR_FIRST_INCLUDE)
  set_source_files_properties(${norr_no_pch} PROPERTIES COMPILE_OPTIONS "-include;${NORR_FIRST_INCLUDE}")
endif()
function(norr_precompiled_headers)
  set(first)
  if(NORR_FIRST_INCLUDE)
    set(first "<${NORR_FIRST_INCLUDE}>")
  endif()
  target_precompile_headers(torrent-rasterbar PRIVATE ${first} <libtorrent/aux_/session_impl.hpp>
    <libtorrent/torrent.hpp> <libtorrent/peer_connection.hpp> <libtorrent/alert_types.hpp>)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL norr_precompiled_headers)
