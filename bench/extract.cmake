# Packed-library benchmarks: decoder speed natively, extraction and loading under Wine.
if(WIN32)
  # The file helpers and the reference decoder of the engine tests.
  add_executable(extract_bench extract_bench.cpp ${CMAKE_SOURCE_DIR}/tests/engine/test_paths.cpp
                 ${CMAKE_SOURCE_DIR}/tests/engine/lzari_reference.cpp)
  target_link_libraries(extract_bench PRIVATE norr_engine norr_packed_libraries)
  target_link_options(extract_bench PRIVATE -municode)
else()
  add_executable(lzari_speed lzari_speed.cpp ${CMAKE_SOURCE_DIR}/tests/engine/lzari_reference.cpp)
  target_link_libraries(lzari_speed PRIVATE norr_pack)
endif()
