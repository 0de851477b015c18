# Installs the engine's package into a scratch prefix, builds the consumer
# against it and runs it. Variables: ZR_BUILD_DIR, ZR_WORK_DIR, ZR_SOURCE_DIR,
# and either ZR_CXX_COMPILER with ZR_EXTRA_FLAGS (the sanitizer flags of the
# build, if any) for a native consumer, or ZR_TOOLCHAIN_FILE, ZR_RUNNER (wine)
# and ZR_WINE_PREFIX for one cross-built for Windows.
file(REMOVE_RECURSE ${ZR_WORK_DIR})
macro(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGV}")
  endif()
endmacro()
run(${CMAKE_COMMAND} --install ${ZR_BUILD_DIR} --component ZRInstCompress --prefix ${ZR_WORK_DIR}/prefix)
if(ZR_TOOLCHAIN_FILE)
  set(compiler_args -DCMAKE_TOOLCHAIN_FILE=${ZR_TOOLCHAIN_FILE})
  set(suffix .exe)
  set(ENV{WINEPREFIX} ${ZR_WINE_PREFIX})
  set(ENV{WINEDEBUG} "-all")
  set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
  unset(ENV{DISPLAY})
else()
  set(compiler_args -DCMAKE_CXX_COMPILER=${ZR_CXX_COMPILER}
      "-DCMAKE_CXX_FLAGS=${ZR_EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${ZR_EXTRA_FLAGS}")
endif()
run(${CMAKE_COMMAND} -S ${ZR_SOURCE_DIR} -B ${ZR_WORK_DIR}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${ZR_WORK_DIR}/prefix ${compiler_args})
run(${CMAKE_COMMAND} --build ${ZR_WORK_DIR}/build)
run(${ZR_RUNNER} ${ZR_WORK_DIR}/build/consumer${suffix} ${ZR_WORK_DIR}/archive.zra)
