# Adds every listed sub-folder that has a CMakeLists.txt, so that areas of the
# tree can grow independently.
function(orva_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# What every test process runs with in a sanitized build. GCC 12's sanitizer
# runtime takes some dynamic TLS blocks (those of the libraries we load by
# name) for a header that glibc no longer writes and reads two words before
# them; LeakSanitizer's tracer then dies at exit now and then with "Tracer
# caught signal 11", after the test has passed. Without the interception it
# does not look at those blocks at all. Programs that a test starts inherit it.
set(ORVA_SANITIZER_ENV "")
if(ORVA_SANITIZE)
  set(ORVA_SANITIZER_ENV "ASAN_OPTIONS=intercept_tls_get_addr=0")
endif()

# Programs we did not build (pkcs11-tool, openssl) load our sanitized
# modules only with the sanitizer runtimes loaded first; tests preload these
# for them.
set(ORVA_SANITIZER_PRELOAD "")
if(ORVA_SANITIZE)
  foreach(runtime libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(APPEND ORVA_SANITIZER_PRELOAD " ${path}")
  endforeach()
  string(STRIP "${ORVA_SANITIZER_PRELOAD}" ORVA_SANITIZER_PRELOAD)
endif()

# orva_add_gtest(<name> SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...])
# A GoogleTest binary whose cases each run as their own ctest entry. The
# shared test main gives every process its own ORVA_ROOT and TMPDIR.
function(orva_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orva_test_support ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # ORVA_BIN_DIR, ORVA_LIB_DIR and ORVA_SOURCE_DIR come from the test main.
  set(props TIMEOUT ${T_TIMEOUT})
  list(PREPEND T_ENV ${ORVA_SANITIZER_ENV})
  if(T_ENV)
    string(REPLACE ";" "\\;" env_escaped "${T_ENV}")
    list(APPEND props ENVIRONMENT "${env_escaped}")
  endif()
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
