# The libraries of the Windows cross-build. Debian packages none of these for mingw except
# zlib, so header-only ones are taken from the Debian packages of the Linux build (their
# headers are plain C++), under the same target names the Linux build uses:
#   nlohmann_json::nlohmann_json, fmt::fmt (header-only), date::date, PkgConfig::HTTPLIB,
#   GTest::gtest, GTest::gtest_main, GTest::gmock (built here from /usr/src/googletest),
#   ZLIB::ZLIB (libz-mingw-w64-dev).
# The system's own services stand in for the rest: WinHTTP for libcurl, BCrypt for OpenSSL.

# Only these folders of /usr/include are visible, never the Linux C library's headers.
set(vc_third_party ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${vc_third_party})
foreach(entry nlohmann fmt date)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/bootstrap")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${vc_third_party}/${entry} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${vc_third_party})

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${vc_third_party})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

# Calendar arithmetic only: Windows has no tzdata, so zones come from the program's own
# zone table (time/windows/zone_database.cpp); date::date-tz is date::date here.
add_library(date::date INTERFACE IMPORTED GLOBAL)
target_include_directories(date::date SYSTEM INTERFACE ${vc_third_party})
target_compile_definitions(date::date INTERFACE ONLY_C_LOCALE=1 HAS_STRING_VIEW=1)
add_library(date::date-tz INTERFACE IMPORTED GLOBAL)
target_link_libraries(date::date-tz INTERFACE date::date)

# Debian's libcpp-httplib-dev holds the declarations only and libsimdjson-dev the header
# only (their code is in Linux .so files), so the Windows build compiles them from Debian's
# source packages of the same versions, which scripts/windows-sources fetches and apt checks.
set(VC_WINDOWS_SOURCES ${CMAKE_SOURCE_DIR}/build-win-sources CACHE PATH
    "Sources that Debian packages for Linux only (scripts/windows-sources)")
foreach(source httplib.h simdjson.cpp)
  if(NOT EXISTS ${VC_WINDOWS_SOURCES}/include/${source})
    message(FATAL_ERROR "${VC_WINDOWS_SOURCES}/include/${source} is missing: run scripts/windows-sources")
  endif()
endforeach()
add_library(vc_simdjson STATIC ${VC_WINDOWS_SOURCES}/include/simdjson.cpp)
target_include_directories(vc_simdjson SYSTEM PUBLIC ${VC_WINDOWS_SOURCES}/include)
add_library(simdjson::simdjson ALIAS vc_simdjson)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${VC_WINDOWS_SOURCES}/include)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)
# The sign-in form's queue of connections not yet taken (metatrader/signin_form_server.h).
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_LISTEN_BACKLOG=128)

# The static zlib, so that no zlib1.dll has to lie beside the executable.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
# Archives: a reader of tar, gzip and zip over zlib (engine/windows/archive.cpp).
add_library(LibArchive::LibArchive INTERFACE IMPORTED GLOBAL)
target_link_libraries(LibArchive::LibArchive INTERFACE ZLIB::ZLIB)
find_package(Threads REQUIRED)

if(VC_BUILD_TESTS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Defines GTest::gtest, GTest::gtest_main and GTest::gmock itself.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The tests and test helpers built for Linux only.
include(VcLinuxOnly)

# The development service is a Linux test server; its tests and its users' tests are left out.
add_library(vc_devservice INTERFACE)
