# With -DBUILD_TESTING=OFF the project configures the program alone: none of
# its own files looks for a package or a tool (GoogleTest, OpenSSL, X11,
# Python...), and no test or benchmark folder is configured, so that a
# packager needs a compiler and CMake and nothing else.
#
#     cmake -DSOURCE=DIR -DWORK=DIR -P check_program_alone.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -DBUILD_TESTING=OFF
                        --trace-expand --trace-redirect=${WORK}.trace
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "configuring with testing off failed:\n${output}")
endif()
file(STRINGS ${WORK}.trace calls REGEX "^${SOURCE}/.*\\): +find_[a-z]+\\(")
set(problems ${calls})
foreach(folder tests bench)
    if(EXISTS ${WORK}/${folder})
        list(APPEND problems "${folder}/ configured")
    endif()
endforeach()
file(REMOVE ${WORK}.trace)
if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    message(FATAL_ERROR "with testing off:\n  ${problems}")
endif()
message(STATUS "with testing off: the program alone, nothing looked for")
