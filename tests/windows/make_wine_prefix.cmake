# Makes the wine prefix of the launcher's tests once: wineboot -i, then the
# "null" graphics driver, under which windows exist without a display, so an
# error box can be found, read and closed by zr_box_closer instead of
# waiting for a person (or, without a display, not appearing at all).
# Usage: cmake -DWINE=... -DWINESERVER=... -DPREFIX=... -P make_wine_prefix.cmake
set(marker ${PREFIX}/zr-prefix-ready)
if(EXISTS ${marker})
  return()
endif()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(ENV{WINEDEBUG} "-all")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "'${ARGN}' failed (${result}):\n${out}")
  endif()
endfunction()

run(${WINE} wineboot -i)
run(${WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
# The server writes the registry out and leaves once its last client has gone.
run(${WINESERVER} -w)
file(WRITE ${marker} "")
