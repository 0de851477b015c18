# Included by instcompress/CMakeLists.txt: source properties hold only in
# the directory that builds the library.
# The LZM method: LZMA-coded custom entries. The LZMA coder comes from
# Debian's lzma-dev (the LZMA SDK's C sources in /usr/include/lzma), compiled
# here as it is installed, single-threaded. Only the engine library takes it
# in; the launchers' reader (ZR_ENGINE_READ_SOURCES) does not.
set(ZR_LZMA_SDK_DIR /usr/include/lzma CACHE PATH "The LZMA SDK's C sources (Debian: lzma-dev)")
set(sdk_sources ${ZR_LZMA_SDK_DIR}/LzmaDec.c ${ZR_LZMA_SDK_DIR}/LzmaEnc.c ${ZR_LZMA_SDK_DIR}/LzFind.c)
foreach(source IN LISTS sdk_sources)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "LZM needs ${source}: install Debian's lzma-dev (scripts/bootstrap.sh)")
  endif()
endforeach()
# Someone else's code, built as shipped: its warnings are not ours to fix,
# and -Werror must not stop on them.
set_source_files_properties(${sdk_sources} PROPERTIES
  COMPILE_DEFINITIONS _7ZIP_ST
  COMPILE_OPTIONS "-w")
set(lzm_sources
  ${CMAKE_CURRENT_SOURCE_DIR}/lzm/lzm_format.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lzm/lzm_allocator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lzm/lzm_decode.cpp ${CMAKE_CURRENT_SOURCE_DIR}/lzm/lzm_encode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/lzm/lzm_method.cpp)
# Only these files see the SDK's headers: that directory also holds
# liblzma's, whose names (version.h, check.h, ...) must not shadow others.
set_source_files_properties(${lzm_sources} PROPERTIES INCLUDE_DIRECTORIES ${ZR_LZMA_SDK_DIR})
set(ZR_LZM_SOURCES ${sdk_sources} ${lzm_sources} )

