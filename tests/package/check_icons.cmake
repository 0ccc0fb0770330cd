# The icons in resources/ are checked in so that building needs no Python;
# they must be what scripts/make_icon.py draws from the one picture.
#
#     cmake -DSOURCE=DIR -DWORK=DIR -P check_icons.cmake
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${Python3_EXECUTABLE} ${SOURCE}/scripts/make_icon.py --desktop ${WORK}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${Python3_EXECUTABLE} ${SOURCE}/scripts/make_icon.py ${WORK}/orvik.ico
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB drawn RELATIVE ${WORK} ${WORK}/*)
file(GLOB kept RELATIVE ${SOURCE}/resources/icons ${SOURCE}/resources/icons/*)
list(APPEND kept ../orvik.ico)
list(SORT drawn)
set(problems "")
foreach(name ${drawn})
    set(checked_in ${SOURCE}/resources/icons/${name})
    if(name STREQUAL "orvik.ico")
        set(checked_in ${SOURCE}/resources/orvik.ico)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${name} ${checked_in}
                    RESULT_VARIABLE different)
    if(different)
        list(APPEND problems "${checked_in} is not what make_icon.py draws")
    endif()
endforeach()
list(LENGTH drawn drawnCount)
list(LENGTH kept keptCount)
if(NOT drawnCount EQUAL keptCount)
    list(APPEND problems "make_icon.py draws ${drawn}; resources hold ${kept}")
endif()
if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    message(FATAL_ERROR "run scripts/make_icon.py --desktop resources/icons:\n  ${problems}")
endif()
message(STATUS "${drawnCount} icons as make_icon.py draws them")
