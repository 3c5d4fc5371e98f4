# libFuzzer target for the version block reader; clang only, so the usual gcc build skips it.
# Run: fuzz_versioninfo <work corpus dir> tests/fuzz/corpus_versioninfo -max_total_time=300
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_versioninfo
    ${CMAKE_SOURCE_DIR}/tests/fuzz/versioninfo_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/window/version_resource.cpp)
  target_include_directories(fuzz_versioninfo PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(fuzz_versioninfo PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=undefined)
  target_link_options(fuzz_versioninfo PRIVATE -fsanitize=fuzzer,address,undefined)
endif()

# The saved corpus is replayed through the reader by the ordinary test run.
if(TARGET core_tests)
  target_compile_definitions(core_tests PRIVATE
    ZMTX_VERSIONINFO_CORPUS_DIR="${CMAKE_SOURCE_DIR}/tests/fuzz/corpus_versioninfo")
endif()
