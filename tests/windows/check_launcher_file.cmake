# Checks a launcher program file. Usage:
#   cmake -DFILE=... -P check_launcher_file.cmake        size only
#   ... -DLIMIT=n                                        a tighter size limit
#   ... -DOBJDUMP=... -DMAP=...                          also the Windows form,
#                                                        and lists its sections
# Every launcher must end before its payload at 49152; LIMIT keeps the room
# below that visible, so that growth shows at once.
if(NOT LIMIT)
  set(LIMIT 49152)
endif()
file(SIZE ${FILE} size)
message(STATUS "${FILE}: ${size} bytes (limit ${LIMIT})")
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, past its limit of ${LIMIT}")
endif()
if(NOT OBJDUMP)
  return()
endif()

execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed")
endif()
if(NOT headers MATCHES "Subsystem[ \t]+00000002")
  message(FATAL_ERROR "${FILE} is not a windowless (GUI subsystem) program")
endif()
# System DLLs only: nothing that could be planted beside it or be missing.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll MATCHES "^(kernel32|user32|shell32|ole32|msvcrt)\\.dll$")
    message(FATAL_ERROR "${FILE} imports ${dll}, which is no system DLL it may use")
  endif()
  message(STATUS "imports ${dll}")
endforeach()
# Built without C++ exceptions: no unwinder may come back through a library.
if(headers MATCHES "[ \t](RtlUnwindEx|RtlVirtualUnwind|RtlUnwind|RaiseException)\n")
  message(FATAL_ERROR "${FILE} imports the unwinder (${CMAKE_MATCH_1})")
endif()
# The resources come last (or before the relocations alone), where zrpack
# setup rewrites them; each section's size shows where the bytes go.
execute_process(COMMAND ${OBJDUMP} -h ${FILE} OUTPUT_VARIABLE section_table)
string(REGEX MATCHALL "\n +[0-9]+ +[.][a-z_]+ +[0-9a-f]+" sections "${section_table}")
set(names "")
foreach(section IN LISTS sections)
  string(REGEX MATCH "([.][a-z_]+) +([0-9a-f]+)" _ "${section}")
  math(EXPR bytes "0x${CMAKE_MATCH_2}")
  message(STATUS "section ${CMAKE_MATCH_1}: ${bytes} bytes")
  list(APPEND names ${CMAKE_MATCH_1})
endforeach()
list(FIND names .rsrc at)
list(LENGTH names count)
math(EXPR last "${count} - 1")
math(EXPR before_last "${count} - 2")
if(at EQUAL -1)
  message(FATAL_ERROR "${FILE} has no resources (.rsrc)")
endif()
if(NOT at EQUAL last AND NOT (at EQUAL before_last AND "${names}" MATCHES "[.]reloc$"))
  message(FATAL_ERROR "${FILE}: .rsrc is followed by more than .reloc (${names})")
endif()
execute_process(COMMAND ${OBJDUMP} -t ${FILE} OUTPUT_VARIABLE symbols)
if(NOT symbols MATCHES "no symbols")
  message(FATAL_ERROR "${FILE} is not stripped")
endif()
# The program starts without the C runtime's start-up code, which alone
# would apply start-up relocations (entry_win32.cpp).
file(STRINGS ${MAP} relocs REGEX "__rt_psrelocs_size = ")
if(NOT relocs MATCHES "0x0+ +__rt_psrelocs_size")
  message(FATAL_ERROR "${FILE} needs start-up relocations, which nothing applies: ${relocs}")
endif()
# LZM archives are accepted by their ID alone: no LZMA coder comes in.
file(STRINGS ${MAP} lzma_coder REGEX "Lzma(Dec|Enc)_")
if(lzma_coder)
  list(GET lzma_coder 0 first)
  message(FATAL_ERROR "${FILE} links the LZMA coder: ${first}")
endif()
# Nothing runs static constructors (entry_win32.cpp): a launcher must have none.
file(STRINGS ${MAP} constructors REGEX "^ [.]ctors +0x[0-9a-f]+ +0x0*[1-9a-f][0-9a-f]* ")
if(constructors)
  message(FATAL_ERROR "${FILE} has static constructors, which nothing runs: ${constructors}")
endif()
