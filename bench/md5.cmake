# MD5 of the file checks: ComputeFileMd5 under Wine, the digest core natively (bench/md5.sh).
add_executable(md5_bench md5_bench.cpp)
target_link_libraries(md5_bench PRIVATE norr_md5)
if(WIN32)
  target_link_options(md5_bench PRIVATE -municode)
endif()
