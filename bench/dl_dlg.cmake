# The download window's poll cost and memory while downloading (bench/dl_dlg.sh).
if(WIN32 AND TARGET norr_download_window)
  add_executable(dl_dlg_bench dl_dlg_bench.cpp
                 ${CMAKE_SOURCE_DIR}/tests/config/downloader_config_test.rc)
  target_link_libraries(dl_dlg_bench PRIVATE norr_download_window norr_packed_libraries psapi)
  target_link_options(dl_dlg_bench PRIVATE -municode)
  norr_ui_add_skin(dl_dlg_bench)
endif()
