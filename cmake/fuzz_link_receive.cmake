# libFuzzer targets for the two receive paths of the meter link, fed through a loopback socket
# and a pseudo-terminal. The link code must carry coverage too, so configure a clang build of
# its own:
#   CXX=clang++-14 CC=clang-14 cmake -S . -B build-fuzz -DZMTX_SANITIZE=fuzzer-no-link,address,undefined
#   cmake --build build-fuzz --target fuzz_tcp_receive fuzz_rtu_receive
# Run: fuzz_tcp_receive <work corpus dir> tests/fuzz/corpus_tcp_receive -max_len=4096 -max_total_time=300
#      fuzz_rtu_receive <work corpus dir> tests/fuzz/corpus_rtu_receive -max_len=2100 -max_total_time=300
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  foreach(kind tcp rtu)
    add_executable(fuzz_${kind}_receive
      ${CMAKE_SOURCE_DIR}/tests/fuzz/${kind}_receive_fuzz.cpp
      ${CMAKE_SOURCE_DIR}/tests/fuzz/link_receive_harness.cpp)
    target_include_directories(fuzz_${kind}_receive PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(fuzz_${kind}_receive PRIVATE zmtx_core)
    target_compile_options(fuzz_${kind}_receive PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${kind}_receive PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endif()

# The saved corpora are replayed through the same harness by the ordinary test run.
if(TARGET core_tests)
  target_sources(core_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/link_receive_harness.cpp)
  target_compile_definitions(core_tests PRIVATE
    ZMTX_TCP_RECEIVE_CORPUS_DIR="${CMAKE_SOURCE_DIR}/tests/fuzz/corpus_tcp_receive"
    ZMTX_RTU_RECEIVE_CORPUS_DIR="${CMAKE_SOURCE_DIR}/tests/fuzz/corpus_rtu_receive")
endif()
