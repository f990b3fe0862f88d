# Third-party libraries of the Windows build, compiled with the cross
# compiler from Debian's sources (nothing of theirs is in the repository):
# bzip2 and libdeflate from the source packages that scripts/install-deps
# unpacks into .deps/, GoogleTest and GoogleMock from Debian's googletest
# package. zlib comes from libz-mingw-w64-dev through find_package. Included
# before the project's warning options, which are not theirs to meet.

file(GLOB ZK_BZIP2_CANDIDATES "${PROJECT_SOURCE_DIR}/.deps/bzip2-*/bzlib.c")
set(ZK_BZIP2_SOURCE_DIR "" CACHE PATH "Unpacked source of Debian's bzip2 package")
if(NOT ZK_BZIP2_SOURCE_DIR AND ZK_BZIP2_CANDIDATES)
  list(GET ZK_BZIP2_CANDIDATES 0 first)
  get_filename_component(dir "${first}" DIRECTORY)
  set(ZK_BZIP2_SOURCE_DIR "${dir}" CACHE PATH "Unpacked source of Debian's bzip2 package" FORCE)
endif()
if(NOT EXISTS "${ZK_BZIP2_SOURCE_DIR}/bzlib.c")
  message(FATAL_ERROR "bzip2 source not found: run `bash scripts/install-deps windows`")
endif()
add_library(zk_bzip2 STATIC)
foreach(unit blocksort huffman crctable randtable compress decompress bzlib)
  target_sources(zk_bzip2 PRIVATE "${ZK_BZIP2_SOURCE_DIR}/${unit}.c")
endforeach()
target_include_directories(zk_bzip2 SYSTEM PUBLIC "${ZK_BZIP2_SOURCE_DIR}")
# Without stdio: the library then reports internal errors through
# bz_internal_error, which the compression layer defines (it raises).
target_compile_definitions(zk_bzip2 PUBLIC BZ_NO_STDIO)
target_compile_options(zk_bzip2 PRIVATE -w)
add_library(BZip2::BZip2 ALIAS zk_bzip2)

# libdeflate: only its zlib-format decoder (decompression, Adler-32, the
# processor feature detection it chooses its fast paths by).
file(GLOB ZK_LIBDEFLATE_CANDIDATES "${PROJECT_SOURCE_DIR}/.deps/libdeflate-*/libdeflate.h")
set(ZK_LIBDEFLATE_SOURCE_DIR "" CACHE PATH "Unpacked source of Debian's libdeflate package")
if(NOT ZK_LIBDEFLATE_SOURCE_DIR AND ZK_LIBDEFLATE_CANDIDATES)
  list(GET ZK_LIBDEFLATE_CANDIDATES 0 first)
  get_filename_component(dir "${first}" DIRECTORY)
  set(ZK_LIBDEFLATE_SOURCE_DIR "${dir}" CACHE PATH "Unpacked source of Debian's libdeflate package" FORCE)
endif()
if(NOT EXISTS "${ZK_LIBDEFLATE_SOURCE_DIR}/lib/zlib_decompress.c")
  message(FATAL_ERROR "libdeflate source not found: run `bash scripts/install-deps windows`")
endif()
add_library(zk_libdeflate STATIC)
foreach(unit deflate_decompress zlib_decompress adler32 utils x86/cpu_features)
  target_sources(zk_libdeflate PRIVATE "${ZK_LIBDEFLATE_SOURCE_DIR}/lib/${unit}.c")
endforeach()
target_include_directories(zk_libdeflate SYSTEM PUBLIC "${ZK_LIBDEFLATE_SOURCE_DIR}")
set_target_properties(zk_libdeflate PROPERTIES C_STANDARD 99)
target_compile_options(zk_libdeflate PRIVATE -O2 -w)
add_library(LibDeflate::LibDeflate ALIAS zk_libdeflate)

if(ZK_BUILD_TESTS)
  set(ZK_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "Source of GoogleTest and GoogleMock")
  if(NOT EXISTS "${ZK_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest source not found: run `bash scripts/install-deps windows`")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory("${ZK_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
