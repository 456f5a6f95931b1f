# kavro_fuzz_target(NAME <name> SOURCES <files...> [LINK <-lname...>] [ARGS <libFuzzer args...>])
#
# A libFuzzer target and its bounded CTest run. libFuzzer comes with clang: the target is built by
# the main compiler when that is clang, else by a clang++ found beside it (a custom command), else
# it is left out with a message. Sources are compiled whole into the fuzzer, not linked from the
# project's libraries, so that all of them carry the sanitizers.
option(KAVRO_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" ON)

function(kavro_fuzz_target)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LINK;ARGS" ${ARGN})
  if(NOT KAVRO_BUILD_FUZZ)
    return()
  endif()
  set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -g -O1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE ${flags})
    target_link_options(${F_NAME} PRIVATE ${flags})
    target_link_libraries(${F_NAME} PRIVATE ${F_LINK})
    set(exe $<TARGET_FILE:${F_NAME}>)
  else()
    find_program(KAVRO_CLANGXX NAMES clang++ clang++-14)
    if(NOT KAVRO_CLANGXX)
      message(STATUS "${F_NAME}: no clang++, fuzz target not built")
      return()
    endif()
    set(exe ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME})
    add_custom_command(OUTPUT ${exe}
      COMMAND ${KAVRO_CLANGXX} -std=c++20 ${flags} -I${CMAKE_SOURCE_DIR} ${F_SOURCES} ${F_LINK} -o ${exe}
      DEPENDS ${F_SOURCES}
      COMMENT "Building ${F_NAME} with clang++ and libFuzzer")
    add_custom_target(${F_NAME}_build ALL DEPENDS ${exe})
  endif()
  add_test(NAME ${F_NAME} COMMAND ${exe} ${F_ARGS} -max_total_time=20 -rss_limit_mb=1024 -timeout=10
                                  -print_final_stats=1)
  set_tests_properties(${F_NAME} PROPERTIES TIMEOUT 120)
endfunction()
