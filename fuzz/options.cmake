# The fuzz build's switch, read before any library is added: with VO_FUZZ every library is
# compiled by clang with libFuzzer's coverage hooks and the address and undefined-behaviour
# sanitizers, so the fuzzers see and check the whole of our code, not only their own files.
option(VO_FUZZ "Build the libFuzzer targets of fuzz/ (needs clang and libclang-rt-dev)" OFF)

if(VO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VO_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
