# In a sanitized build the GUI tests run the sanitized viewer with GTK and
# WebKitGTK loaded into it; LeakSanitizer is told about those libraries'
# never-freed caches (the web view's own processes are WebKit's binaries and
# are not sanitized).
if(VARNEL_SANITIZE)
  get_directory_property(varnel_all_tests TESTS)
  foreach(test IN LISTS varnel_all_tests)
    get_test_property(${test} LABELS labels)
    if("gui" IN_LIST labels)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/inspector/tests/lsan-gui.supp:print_suppressions=0")
    endif()
  endforeach()
endif()

# libFuzzer targets (clang only: cmake --preset fuzz). Each target links its
# own instrumented copy of the sources it exercises, so varnel_core keeps its
# ordinary flags. Run one with its seed corpus, for example
#   build/fuzz/fuzz_json -max_total_time=600 inspector/fuzz/corpus/json
# (copy the seeds to a scratch folder first to keep new inputs out of the tree).
# CTest runs every target once over its seeds (label fuzz).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()

set(VARNEL_FUZZ_DIR ${PROJECT_SOURCE_DIR}/inspector/fuzz)
set(varnel_fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
  -fno-omit-frame-pointer -g)

# Everything the fuzzers reach: the core without the run sequence and the
# window loader, plus the scheme handler.
set(varnel_fuzz_sources ${VARNEL_CORE_SOURCES} ${VARNEL_SRC}/assets.cpp)
list(REMOVE_ITEM varnel_fuzz_sources ${VARNEL_SRC}/run.cpp ${VARNEL_SRC}/window_loader_posix.cpp)
add_library(varnel_fuzz_core STATIC ${varnel_fuzz_sources})
target_include_directories(varnel_fuzz_core PUBLIC ${VARNEL_SRC} ${VARNEL_FUZZ_DIR})
target_compile_options(varnel_fuzz_core PUBLIC ${varnel_fuzz_flags})

foreach(name json http_response devtools_request address host_rules)
  add_executable(fuzz_${name} ${VARNEL_FUZZ_DIR}/${name}_fuzz.cpp)
  target_link_libraries(fuzz_${name} PRIVATE varnel_fuzz_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  add_test(NAME fuzz_${name}_seeds
    COMMAND fuzz_${name} -runs=0 ${VARNEL_FUZZ_DIR}/corpus/${name})
  set_tests_properties(fuzz_${name}_seeds PROPERTIES LABELS fuzz TIMEOUT 120)
endforeach()
# The scheme handler's target serves the compiled-in front-end.
target_link_libraries(fuzz_devtools_request PRIVATE varnel_frontend_table)
