# libFuzzer targets, one per parser of outside input: build/fuzz/fuzz_<name>.
# Included from the top-level CMakeLists.txt when TAGMIND_FUZZ is on; needs
# clang++ (Debian: clang and libclang-rt-14-dev, which ships libFuzzer).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TAGMIND_FUZZ needs clang++: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(TAGMIND_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# The library is instrumented for coverage; everything that links it gets
# the sanitizer runtime.
target_compile_options(tagmind_core PRIVATE -fsanitize=fuzzer-no-link ${TAGMIND_FUZZ_SANITIZERS})
target_link_options(tagmind_core INTERFACE ${TAGMIND_FUZZ_SANITIZERS})

add_library(tagmind_fuzz_harness STATIC ${CMAKE_SOURCE_DIR}/fuzz/harness.cpp)
target_link_libraries(tagmind_fuzz_harness PUBLIC tagmind_core)
target_compile_options(tagmind_fuzz_harness PRIVATE -fsanitize=fuzzer-no-link ${TAGMIND_FUZZ_SANITIZERS})

set(TAGMIND_FUZZ_TARGETS
  fuzz_areas_file
  fuzz_control_file
  fuzz_crashmail_prefs
  fuzz_forward_list
  fuzz_node_list
  fuzz_que_file
  fuzz_request_message
)
foreach(name ${TAGMIND_FUZZ_TARGETS})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  target_link_libraries(${name} PRIVATE tagmind_fuzz_harness)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${TAGMIND_FUZZ_SANITIZERS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer ${TAGMIND_FUZZ_SANITIZERS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
