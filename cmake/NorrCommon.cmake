# Shared settings and helper functions for both configurations.

if(WIN32)
  enable_language(RC)
  set(NORR_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/deps/${CMAKE_SYSTEM_PROCESSOR}/prefix" CACHE PATH
      "Target dependencies built by scripts/deps.sh")
  add_compile_definitions(UNICODE _UNICODE WINVER=0x0601 _WIN32_WINNT=0x0601
                          NOMINMAX WIN32_LEAN_AND_MEAN)
  add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
  # Static runtime: the program and its DLLs need no MinGW DLL beside them.
  add_link_options(-static -static-libgcc -static-libstdc++)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run.sh;--test")

  # Imported targets for the dependencies built into NORR_DEPS_PREFIX.
  function(norr_import name lib)
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES
      IMPORTED_LOCATION "${NORR_DEPS_PREFIX}/lib/${lib}"
      INTERFACE_INCLUDE_DIRECTORIES "${NORR_DEPS_PREFIX}/include")
  endfunction()
  find_library(NORR_ZLIB_LIB NAMES libz.a z REQUIRED)
  add_library(norr_zlib INTERFACE)
  target_link_libraries(norr_zlib INTERFACE ${NORR_ZLIB_LIB})
  if(EXISTS "${NORR_DEPS_PREFIX}/lib/libpng16.a")
    norr_import(norr_png_lib libpng16.a)
    add_library(norr_png INTERFACE)
    target_link_libraries(norr_png INTERFACE norr_png_lib norr_zlib)
  endif()
  if(EXISTS "${NORR_DEPS_PREFIX}/lib/libcurl.a")
    norr_import(norr_curl_lib libcurl.a)
    add_library(norr_curl INTERFACE)
    target_compile_definitions(norr_curl INTERFACE CURL_STATICLIB)
    target_link_libraries(norr_curl INTERFACE norr_curl_lib norr_zlib
                          ws2_32 crypt32 secur32 bcrypt advapi32 normaliz)
  endif()
  # The swarm side of the engine, with every definition the library was built with, its own
  # included: templates (Boost.Asio's) instantiated in our code are merged with the library's
  # by the linker and must be the same code (a socket failed "invalid handle" otherwise).
  if(EXISTS "${NORR_DEPS_PREFIX}/lib/libtorrent-rasterbar.a")
    norr_import(norr_torrent_lib libtorrent-rasterbar.a)
    add_library(norr_torrent INTERFACE)
    norr_import(norr_ssl_lib libssl.a)
    norr_import(norr_crypto_lib libcrypto.a)
    target_compile_definitions(norr_torrent INTERFACE BOOST_ASIO_ENABLE_CANCELIO
      BOOST_ASIO_NO_DEPRECATED WIN32_LEAN_AND_MEAN TORRENT_NO_DEPRECATE TORRENT_USE_I2P=0
      TORRENT_USE_OPENSSL TORRENT_USE_LIBCRYPTO TORRENT_SSL_PEERS OPENSSL_NO_SSL2
      TORRENT_DISABLE_LOGGING TORRENT_DISABLE_STREAMING
      TORRENT_DISABLE_MUTABLE_TORRENTS BOOST_ASIO_HAS_STD_CHRONO BOOST_EXCEPTION_DISABLE
      _FILE_OFFSET_BITS=64)
    target_include_directories(norr_torrent INTERFACE "${NORR_DEPS_PREFIX}/../../boost/include")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # As the library was built: one max_align_t (i686 MinGW has two, chosen by include order).
      target_compile_options(norr_torrent INTERFACE "SHELL:-include stddef.h")
    endif()
    target_link_libraries(norr_torrent INTERFACE norr_torrent_lib norr_ssl_lib norr_crypto_lib
                          bcrypt mswsock ws2_32 iphlpapi crypt32 gdi32)
  endif()
  if(EXISTS "${NORR_DEPS_PREFIX}/lib/libgtest.a")
    norr_import(norr_gtest_lib libgtest.a)
    norr_import(norr_gtest_main_lib libgtest_main.a)
    norr_import(norr_gmock_lib libgmock.a)
    add_library(norr_gtest_wmain STATIC ${CMAKE_SOURCE_DIR}/tests/support/gtest_wmain.cpp)
    target_include_directories(norr_gtest_wmain PRIVATE "${NORR_DEPS_PREFIX}/include")
    add_library(norr_gtest INTERFACE)
    target_link_libraries(norr_gtest INTERFACE norr_gtest_wmain norr_gtest_main_lib norr_gmock_lib
                          norr_gtest_lib)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
  find_package(LibtorrentRasterbar CONFIG QUIET)  # Debian's libtorrent-rasterbar-dev
  if(TARGET LibtorrentRasterbar::torrent-rasterbar)
    add_library(norr_torrent INTERFACE)
    target_link_libraries(norr_torrent INTERFACE LibtorrentRasterbar::torrent-rasterbar)
  endif()
  find_package(GTest)
  if(GTest_FOUND)
    add_library(norr_gtest_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/gtest_main.cpp)
    target_link_libraries(norr_gtest_main PUBLIC GTest::gtest)
    add_library(norr_gtest INTERFACE)
    target_link_libraries(norr_gtest INTERFACE norr_gtest_main GTest::gmock GTest::gtest)
  endif()
  option(NORR_SANITIZE "Build native code with ASan/UBSan" OFF)
  if(NORR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
endif()

# norr_test(NAME SOURCES... [LIBS ...] [LABELS ...] [GUI])
# A gtest executable registered with ctest. Windows tests run under Wine through
# the cross-compiling emulator; GUI marks tests that need the X display. A program whose tests
# skipped themselves for want of their environment ends with 77: ctest shows it skipped.
option(NORR_BUILD_TESTS "Build the tests" ON)

# The exit code of a test that could not run here (tests/support/gtest_outcome.h,
# tests/support/unittest_outcome.py).
set(NORR_SKIPPED_EXIT_CODE 77)

# Every test source starts by reading the test framework's headers (and, for Windows, the
# system's): they are compiled once, into a header each test program reuses. The compiler
# reads the headers themselves where that one does not fit (a sanitizer's or debug flags).
# The tests' own code is optimised lightly: what they test is built as it ships.
set(NORR_TEST_OPTIMIZE $<$<CONFIG:Release>:-O1>)
if(NORR_BUILD_TESTS AND TARGET norr_gtest)
  set(NORR_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <memory> <functional>)
  if(WIN32)
    list(APPEND NORR_TEST_PCH_HEADERS <windows.h>)
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/norr_test_pch.cpp "")
  add_library(norr_test_pch STATIC ${CMAKE_BINARY_DIR}/norr_test_pch.cpp)
  target_link_libraries(norr_test_pch PRIVATE norr_gtest)
  target_compile_options(norr_test_pch PRIVATE ${NORR_TEST_OPTIMIZE})
  target_precompile_headers(norr_test_pch PRIVATE ${NORR_TEST_PCH_HEADERS})
endif()

# Sets OUT to TRUE when one of the libraries, or one they bring in, compiles its users with
# options of its own or with feature macros (_FILE_OFFSET_BITS): those change what the shared
# precompiled header would have to hold.
function(norr_changes_compilation out)
  set(queue ${ARGN})
  set(seen)
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(options ${item} INTERFACE_COMPILE_OPTIONS)
    get_target_property(definitions ${item} INTERFACE_COMPILE_DEFINITIONS)
    if(options OR definitions MATCHES "(^|;)_")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(libs ${item} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND queue ${libs})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(norr_test name)
  if(NOT NORR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE norr_gtest ${T_LIBS})
  target_compile_options(${name} PRIVATE ${NORR_TEST_OPTIMIZE})
  if(TARGET norr_test_pch)
    norr_changes_compilation(own_flags ${T_LIBS})
    if(NOT own_flags)
      target_precompile_headers(${name} REUSE_FROM norr_test_pch)
    endif()
  endif()
  if(WIN32)
    target_link_options(${name} PRIVATE -municode)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${T_LABELS})
  if(WIN32)
    list(APPEND labels wine)
  else()
    list(APPEND labels native)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 600
                       SKIP_RETURN_CODE ${NORR_SKIPPED_EXIT_CODE})
  if(T_GUI)
    norr_gui_test(${name})
  endif()
endfunction()

# norr_script_test(NAME COMMAND ... [LABELS ...] [TIMEOUT s]): a test program that is not a
# gtest executable (Python, shell), registered with the same skip code.
function(norr_script_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                       SKIP_RETURN_CODE ${NORR_SKIPPED_EXIT_CODE})
endfunction()

# norr_skipped_test(NAME REASON): a test whose environment this machine lacks, shown skipped.
function(norr_skipped_test name reason)
  norr_script_test(${name} COMMAND sh -c "echo 'skipped: ${reason}'; exit ${NORR_SKIPPED_EXIT_CODE}")
endfunction()

# norr_gui_test(test): a test that shows windows. It runs on a desktop of its own (a display
# and a Wine prefix, scripts/desktops.sh) when ctest is given the desktops' resource file, so
# GUI tests run side by side without meeting.
function(norr_gui_test name)
  get_test_property(${name} LABELS labels)
  if(NOT labels)
    set(labels "")
  endif()
  list(APPEND labels gui)
  list(REMOVE_DUPLICATES labels)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" RESOURCE_GROUPS "desktop:1")
endfunction()

# Keeps a copy of a built target in the deliverables folder (checked on every build, so a
# deleted or stale copy comes back even when the target itself is up to date).
function(norr_deliver target)
  add_custom_target(deliver_${target} ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${NORR_DIST_DIR}/
    DEPENDS ${target}
    VERBATIM)
endfunction()

# norr_version_resource(target INTERNAL_NAME ORIGINAL_NAME FILETYPE)
# Adds a version block to a Windows target. Its "FileDescription" reserves 128 characters for
# the build identity; the build clears it after linking and norr-stamp fills it per copy.
function(norr_version_resource target internal original filetype)
  string(REPLACE "." "," NORR_FV_COMMAS "${NORR_FILE_VERSION}")
  string(REPLACE "." "," NORR_PV_COMMAS "${NORR_PRODUCT_VERSION}")
  string(REPEAT "#" 128 NORR_STAMP_PLACEHOLDER)
  set(NORR_INTERNAL_NAME "${internal}")
  set(NORR_ORIGINAL_NAME "${original}")
  set(NORR_FILETYPE "${filetype}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_SOURCE_DIR}/app/resources/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} host_norr_stamp)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_BINARY_DIR}/host-tools/norr-stamp --clear $<TARGET_FILE:${target}>
    COMMENT "Clearing the identity placeholder of ${target}")
endfunction()

if(WIN32)
  set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
endif()

# norr_signed_copies(target)
# Signed copies of a test program beside it, made with the tests' own certificates
# (tests/support/test_pki.py): <target>.signed.exe (the test publisher), .other.exe (another
# publisher of the same CA), .impostor.exe (the publisher's name from a rogue CA) and
# .tampered.exe (signed, then changed). Nothing is made where openssl or osslsigncode is missing.
set(NORR_TEST_PKI_DIR ${CMAKE_BINARY_DIR}/test-pki)
find_program(NORR_OSSLSIGNCODE osslsigncode)
find_program(NORR_OPENSSL openssl)
find_program(NORR_PYTHON3 python3)
function(norr_signed_copies target)
  if(NOT NORR_OSSLSIGNCODE OR NOT NORR_OPENSSL OR NOT NORR_PYTHON3)
    return()
  endif()
  set(pki ${NORR_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/support/test_pki.py)
  set(in $<TARGET_FILE:${target}>)
  set(out $<TARGET_FILE_DIR:${target}>/${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${pki} sign ${NORR_TEST_PKI_DIR} publisher ${in} ${out}.signed.exe
    COMMAND ${pki} sign ${NORR_TEST_PKI_DIR} other ${in} ${out}.other.exe
    COMMAND ${pki} sign ${NORR_TEST_PKI_DIR} impostor ${in} ${out}.impostor.exe
    COMMAND ${pki} sign ${NORR_TEST_PKI_DIR} publisher ${in} ${out}.tampered.exe
    COMMAND ${pki} tamper ${out}.tampered.exe
    COMMENT "Signing copies of ${target} with the test certificates")
endfunction()
