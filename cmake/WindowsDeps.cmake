# Third-party libraries of the Windows build, compiled with the cross
# compiler from Debian's sources (nothing of theirs is in the repository):
# bzip2 and libdeflate from the source packages that scripts/install-deps
# unpacks into .deps/, GoogleTest and GoogleMock from Debian's googletest
# package. zlib comes from libz-mingw-w64-dev through find_package. Included
# before the project's warning options, which are not theirs to meet.

# zk_debian_source_library(TARGET PACKAGE MARKER UNIT...): the static library
# TARGET of the C units UNIT (paths below the package's folder, without ".c")
# of the source package PACKAGE. Its folder is the cache variable
# ZK_<PACKAGE>_SOURCE_DIR, by default the one below .deps/ whose name starts
# with PACKAGE- and that holds the file MARKER; users of TARGET see the folder
# as a system include folder. Compiled without warnings.
function(zk_debian_source_library target package marker)
  string(TOUPPER "${package}" upper)
  set(var "ZK_${upper}_SOURCE_DIR")
  set(doc "Unpacked source of Debian's ${package} package")
  file(GLOB candidates "${PROJECT_SOURCE_DIR}/.deps/${package}-*/${marker}")
  set(${var} "" CACHE PATH "${doc}")
  if(NOT ${var} AND candidates)
    list(GET candidates 0 first)
    get_filename_component(dir "${first}" DIRECTORY)
    set(${var} "${dir}" CACHE PATH "${doc}" FORCE)
  endif()
  set(dir "${${var}}")
  set(sources "")
  foreach(unit ${ARGN})
    if(NOT EXISTS "${dir}/${unit}.c")
      message(FATAL_ERROR "${package} source not found: run `bash scripts/install-deps windows`")
    endif()
    list(APPEND sources "${dir}/${unit}.c")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} SYSTEM PUBLIC "${dir}")
  target_compile_options(${target} PRIVATE -w)
endfunction()

zk_debian_source_library(zk_bzip2 bzip2 bzlib.c blocksort huffman crctable randtable compress
                         decompress bzlib)
# Without stdio: the library then reports internal errors through
# bz_internal_error, which the compression layer defines (it raises).
target_compile_definitions(zk_bzip2 PUBLIC BZ_NO_STDIO)
add_library(BZip2::BZip2 ALIAS zk_bzip2)

# libdeflate: only its zlib-format decoder (decompression, Adler-32, the
# processor feature detection it chooses its fast paths by).
zk_debian_source_library(zk_libdeflate libdeflate libdeflate.h lib/deflate_decompress
                         lib/zlib_decompress lib/adler32 lib/utils lib/x86/cpu_features)
set_target_properties(zk_libdeflate PROPERTIES C_STANDARD 99)
target_compile_options(zk_libdeflate PRIVATE -O2)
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
