# The zip of the Windows program: made by CPack from this build, it holds the
# very exe the build made, and a README with CR LF line ends.
#
#     cmake -DBUILD=DIR -DWORK=DIR -P check_zip.cmake

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)
execute_process(COMMAND cpack --config ${BUILD}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack: ${output}")
endif()
file(GLOB zip ${WORK}/*.zip)
list(LENGTH zip count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one zip, found: ${zip}")
endif()
file(SIZE ${zip} size)
message(STATUS "package: ${zip}, ${size} bytes")
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${WORK}/unpacked)

file(GLOB_RECURSE exes ${WORK}/unpacked/*.exe)
if(NOT exes MATCHES "/orvik.exe$")
    message(FATAL_ERROR "no orvik.exe in the zip: ${exes}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${exes} ${BUILD}/orvik.exe
                RESULT_VARIABLE different)
if(different)
    message(FATAL_ERROR "the zip's orvik.exe is not build/windows/orvik.exe")
endif()

file(GLOB_RECURSE readme ${WORK}/unpacked/README.txt)
if(NOT readme)
    message(FATAL_ERROR "no README.txt in the zip")
endif()
# Byte by byte, in hex: file(READ) as text drops the CRs.
file(READ ${readme} bytes HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
string(REGEX MATCHALL "0a " lineFeeds " ${bytes}")
string(REGEX MATCHALL "0d 0a " lineEnds " ${bytes}")
list(LENGTH lineFeeds lines)
list(LENGTH lineEnds crlf)
if(lines LESS 5 OR NOT crlf EQUAL lines)
    message(FATAL_ERROR "README.txt: ${crlf} of its ${lines} lines end with CR LF")
endif()
