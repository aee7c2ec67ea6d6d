# vc_subsystem(NAME DEPS dep...): one static library from the folder's sources.
# Every *.cpp of the folder is part of it except *_test.cpp, *_main.cpp and *_fuzz.cpp;
# platform-specific files live in posix/ and windows/ below the folder.
# EXCLUDE names files of the folder that belong to the executable instead.
# LOCKS names resources (such as a fixed port, "port_47301") that the folder's tests
# hold, so that ctest never runs two of their holders at once.
# Tests: every *_test.cpp of the folder (and of posix/ or windows/) goes into one test
# program, NAME_tests.
function(vc_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;EXCLUDE;LOCKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_main|_fuzz)\\.cpp$")
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(WIN32)
    file(GLOB platform_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp)
  else()
    file(GLOB platform_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  list(FILTER platform_sources EXCLUDE REGEX "(_test|_main|_fuzz)\\.cpp$")
  add_library(vc_${name} STATIC ${sources} ${platform_sources})
  target_include_directories(vc_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(vc_${name} PUBLIC ${ARG_DEPS})
  target_compile_options(vc_${name} PRIVATE -Wall -Wextra)
  if(VC_BUILD_TESTS)
    if(WIN32)
      file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
           ${CMAKE_CURRENT_SOURCE_DIR}/windows/*_test.cpp)
      # The tests that cmake/VcLinuxOnly.cmake names are Linux only.
      foreach(test ${tests})
        file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${test})
        if(relative IN_LIST VC_LINUX_ONLY)
          list(REMOVE_ITEM tests ${test})
        endif()
      endforeach()
    else()
      file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp
           ${CMAKE_CURRENT_SOURCE_DIR}/posix/*_test.cpp)
    endif()
    if(WIN32 AND NOT tests)
      # Every test of the folder is Linux only: an empty program stands in, so that the
      # folder's own settings for its test program still apply.
      add_executable(${name}_tests EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/testing/compat/no_tests.cpp)
    elseif(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE vc_${name} ${ARG_TEST_DEPS} GTest::gtest_main GTest::gmock)
      # Test cases name only the fields they set; the rest keep their defaults.
      target_compile_options(${name}_tests PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
      target_compile_definitions(${name}_tests PRIVATE
        VC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VC_BINARY_DIR="${CMAKE_BINARY_DIR}")
      if(WIN32)
        target_link_libraries(${name}_tests PRIVATE vc_posix_env)
        target_compile_options(${name}_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/testing/compat/posix_env.h)
      endif()
      if(CMAKE_CROSSCOMPILING)
        # One Wine start per test program rather than per test.
        add_test(NAME ${name}_tests COMMAND ${name}_tests)
        set_tests_properties(${name}_tests PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
      elseif(ARG_LOCKS)
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES RESOURCE_LOCK "${ARG_LOCKS}")
      else()
        gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
      endif()
    endif()
  endif()
endfunction()
