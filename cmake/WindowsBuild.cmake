# Builds the Windows launcher and zrpack.exe with mingw-w64 from this same source tree, as an
# external project: WIN32 is set there, so the runtime picks its win32 files
# and the native tests and benchmarks stay out. Setup.exe lands at
# ZR_WINDOWS_SETUP_EXE, that is build/windows/setup/Setup.exe.
# Without mingw-w64 the Windows part is skipped with a message.
set(ZR_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows CACHE INTERNAL "Build tree of the Windows programs")
set(ZR_WINDOWS_SETUP_EXE ${ZR_WINDOWS_BINARY_DIR}/setup/Setup.exe CACHE INTERNAL "The Windows launcher Setup.exe")
# The packer for Windows, with a copy of Setup.exe beside it.
set(ZR_WINDOWS_ZRPACK_EXE ${ZR_WINDOWS_BINARY_DIR}/tools/zrpack/zrpack.exe CACHE INTERNAL "The Windows packer zrpack.exe")

# The sanitizer and fuzz builds leave the Windows part to the main build.
option(ZR_WINDOWS "Cross-build the Windows launcher and run its wine tests" ON)
if(NOT ZR_WINDOWS)
  set(ZR_WINDOWS_BUILD OFF)
  return()
endif()
find_program(ZR_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
if(NOT ZR_MINGW_CXX)
  message(STATUS "Windows launcher: mingw-w64 (x86_64-w64-mingw32-g++) not found; "
                 "Setup.exe and its wine tests are skipped")
  set(ZR_WINDOWS_BUILD OFF)
  return()
endif()
set(ZR_WINDOWS_BUILD ON)

set(ZR_WINDOWS_TARGETS Setup zrpack)
if(ZR_TESTS)
  list(APPEND ZR_WINDOWS_TARGETS zr_standin_installer zr_box_closer zr_with_temp zr_planted_dll zr_platform_probe)
endif()
# The demo installer that demo.sh packs into Setup.exe (demo/ZRDemoInstaller.exe).
list(APPEND ZR_WINDOWS_TARGETS ZRDemoInstaller)
string(REPLACE ";" " " windows_targets "${ZR_WINDOWS_TARGETS}")

include(ExternalProject)
ExternalProject_Add(windows_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZR_WINDOWS_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=MinSizeRel
    "-DCMAKE_CXX_FLAGS_MINSIZEREL=-Oz -DNDEBUG"
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
    "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections"
    -DZR_TESTS=OFF -DZR_BENCH=OFF -DZR_SANITIZE=OFF -DZR_FUZZ=OFF -DZR_WERROR=${ZR_WERROR}
    -DZR_WINDOWS_TEST_PROGRAMS=${ZR_TESTS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${ZR_WINDOWS_TARGETS}
  # The outer build cannot see the sources' changes; the inner one can.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ZR_WINDOWS_SETUP_EXE} ${ZR_WINDOWS_ZRPACK_EXE}
  LOG_CONFIGURE ON
  LOG_OUTPUT_ON_FAILURE ON)
message(STATUS "Windows launcher: ${ZR_WINDOWS_SETUP_EXE} (targets: ${windows_targets})")
