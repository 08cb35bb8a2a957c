# The Windows face's third-party libraries, all from one prefix that
# scripts/build-windows-deps.sh fills: libebml and libmatroska built as static
# mingw libraries from Debian's sources, and Debian's header-only CLI11 and
# nlohmann-json with their CMake package files. Taking the header-only ones
# from there keeps the rest of /usr/include (Linux headers) out of reach.
set(QUOR_WINDOWS_DEPS_PREFIX "${CMAKE_SOURCE_DIR}/build/windows-deps/prefix" CACHE PATH
    "Prefix of the mingw builds of libebml and libmatroska (scripts/build-windows-deps.sh)")

if(NOT EXISTS "${QUOR_WINDOWS_DEPS_PREFIX}/quor-windows-deps.stamp")
  message(FATAL_ERROR "No finished Windows dependency build in ${QUOR_WINDOWS_DEPS_PREFIX}; "
                      "run scripts/build-windows-deps.sh (scripts/build.sh windows does)")
endif()

# The toolchain searches only under its find roots, so the prefix becomes one:
# find_package(EBML), (Matroska), (CLI11) and (nlohmann_json) then resolve there.
list(APPEND CMAKE_FIND_ROOT_PATH "${QUOR_WINDOWS_DEPS_PREFIX}")

find_package(EBML 1.4 CONFIG REQUIRED)
find_package(Matroska 1.7 CONFIG REQUIRED)

# zlib for compressed tracks: Debian's libz-mingw-w64-dev, taken as its static
# library so that the DLL needs no zlib1.dll beside it.
find_path(QUOR_MINGW_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
find_library(QUOR_MINGW_ZLIB_LIBRARY NAMES libz.a REQUIRED)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES
  IMPORTED_LOCATION "${QUOR_MINGW_ZLIB_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QUOR_MINGW_ZLIB_INCLUDE_DIR}")
