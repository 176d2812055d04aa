# 64-bit Windows build of the same sources: the test build on machines that cannot run
# 32-bit programs.
set(NORR_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
