# The cross compilers of mingw-w64, for the toolchain files that name the
# target: ZR_MINGW_PREFIX (x86_64-w64-mingw32 or i686-w64-mingw32) and
# CMAKE_SYSTEM_PROCESSOR are set before this is included.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model keeps winpthread out of static links.
find_program(CMAKE_CXX_COMPILER NAMES ${ZR_MINGW_PREFIX}-g++-win32 ${ZR_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${ZR_MINGW_PREFIX}-gcc-win32 ${ZR_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
