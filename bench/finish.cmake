# The engine's finishing check: last byte to checked file (bench/finish.sh).
if(TARGET norr_p2sp AND NOT WIN32)
  add_executable(finish_bench finish_bench.cpp)
  target_link_libraries(finish_bench PRIVATE norr_p2sp)
endif()
