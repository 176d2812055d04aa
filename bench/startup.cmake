# The program's start-up, step by step, against a plain window (bench/startup.sh).
if(WIN32 AND TARGET norr_app)
  add_executable(startup_steps_bench startup_steps_bench.cpp
                 ${CMAKE_SOURCE_DIR}/tests/config/downloader_config_test.rc)
  target_link_libraries(startup_steps_bench PRIVATE norr_app norr_packed_libraries)
  target_link_options(startup_steps_bench PRIVATE -municode)
  norr_ui_add_skin(startup_steps_bench)
endif()
