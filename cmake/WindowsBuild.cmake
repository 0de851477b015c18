# Builds the Windows launchers and zrpack.exe with mingw-w64 from this same
# source tree, as external projects: WIN32 is set there, so the runtime picks
# its win32 files and the native tests and benchmarks stay out.
#  - build/windows: 64-bit, the launcher Setup-x64.exe (ZR_WINDOWS_SETUP_EXE),
#    zrpack.exe and the Windows test programs;
#  - build/windows-x86: 32-bit, the launcher Setup-x86.exe
#    (ZR_WINDOWS_SETUP_X86_EXE), which runs on every Windows.
# zrpack.exe gets a copy of both launchers beside it.
# Without mingw-w64 the Windows part is skipped with a message.
set(ZR_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/windows CACHE INTERNAL "Build tree of the 64-bit Windows programs")
set(ZR_WINDOWS_X86_BINARY_DIR ${CMAKE_BINARY_DIR}/windows-x86 CACHE INTERNAL "Build tree of the 32-bit launcher")
set(ZR_WINDOWS_SETUP_EXE ${ZR_WINDOWS_BINARY_DIR}/setup/Setup-x64.exe CACHE INTERNAL "The 64-bit Windows launcher")
set(ZR_WINDOWS_SETUP_X86_EXE ${ZR_WINDOWS_X86_BINARY_DIR}/setup/Setup-x86.exe CACHE INTERNAL
    "The 32-bit Windows launcher")
# The packer for Windows, with copies of the launchers beside it.
set(ZR_WINDOWS_ZRPACK_EXE ${ZR_WINDOWS_BINARY_DIR}/tools/zrpack/zrpack.exe CACHE INTERNAL "The Windows packer zrpack.exe")

# The sanitizer and fuzz builds leave the Windows part to the main build.
option(ZR_WINDOWS "Cross-build the Windows launchers and run their wine tests" ON)
if(NOT ZR_WINDOWS)
  set(ZR_WINDOWS_BUILD OFF)
  return()
endif()
find_program(ZR_MINGW_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
find_program(ZR_MINGW_X86_CXX NAMES i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++)
if(NOT ZR_MINGW_CXX OR NOT ZR_MINGW_X86_CXX)
  message(STATUS "Windows launchers: mingw-w64 (x86_64-w64-mingw32-g++ and i686-w64-mingw32-g++) not found; "
                 "the launchers and their wine tests are skipped")
  set(ZR_WINDOWS_BUILD OFF)
  return()
endif()
set(ZR_WINDOWS_BUILD ON)

# What both Windows builds are configured with: small code, no tests.
set(windows_cmake_args
  -DCMAKE_BUILD_TYPE=MinSizeRel
  "-DCMAKE_CXX_FLAGS_MINSIZEREL=-Oz -DNDEBUG"
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
  "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections"
  -DZR_TESTS=OFF -DZR_BENCH=OFF -DZR_SANITIZE=OFF -DZR_FUZZ=OFF -DZR_WERROR=${ZR_WERROR})

include(ExternalProject)
ExternalProject_Add(windows_build_x86
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZR_WINDOWS_X86_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-i686.cmake ${windows_cmake_args}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target Setup
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ZR_WINDOWS_SETUP_X86_EXE}
  LOG_CONFIGURE ON
  LOG_OUTPUT_ON_FAILURE ON)

set(ZR_WINDOWS_TARGETS Setup zrpack)
if(ZR_TESTS)
  list(APPEND ZR_WINDOWS_TARGETS zr_standin_installer zr_box_closer zr_with_temp zr_planted_dll zr_platform_probe
    zr_resource_probe)
endif()
# The demo installer that demo.sh packs into a Setup (demo/ZRDemoInstaller.exe).
list(APPEND ZR_WINDOWS_TARGETS ZRDemoInstaller)
string(REPLACE ";" " " windows_targets "${ZR_WINDOWS_TARGETS}")

ExternalProject_Add(windows_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${ZR_WINDOWS_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake ${windows_cmake_args}
    -DZR_WINDOWS_TEST_PROGRAMS=${ZR_TESTS}
    -DZR_OTHER_LAUNCHER=${ZR_WINDOWS_SETUP_X86_EXE}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${ZR_WINDOWS_TARGETS}
  # The outer build cannot see the sources' changes; the inner one can.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ZR_WINDOWS_SETUP_EXE} ${ZR_WINDOWS_ZRPACK_EXE}
  DEPENDS windows_build_x86
  LOG_CONFIGURE ON
  LOG_OUTPUT_ON_FAILURE ON)
message(STATUS "Windows launchers: ${ZR_WINDOWS_SETUP_X86_EXE}, ${ZR_WINDOWS_SETUP_EXE} (targets: ${windows_targets})")
