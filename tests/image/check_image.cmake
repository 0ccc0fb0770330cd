# Checks what the Windows program's image promises: a 32-bit GUI program for
# subsystem 4.0 that imports from the system's own DLLs and nothing else (no
# C runtime), with no start-up code run before its entry point, no link time
# stamp, and small.
#   cmake -DOBJDUMP=... -DIMAGE=orvik.exe -P check_image.cmake
execute_process(COMMAND ${OBJDUMP} -p -h ${IMAGE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "objdump could not read ${IMAGE}")
endif()

set(problems "")
foreach(expected
        "Magic[ \t]+010b[ \t]+\\(PE32\\)"
        "Subsystem[ \t]+00000002[ \t]+\\(Windows GUI\\)"
        "MajorSubsystemVersion[ \t]+4\n"
        "MinorSubsystemVersion[ \t]+0\n"
        "Time/Date[ \t]+Thu Jan  1 00:00:00 1970")
    if(NOT dump MATCHES "${expected}")
        list(APPEND problems "missing: ${expected}")
    endif()
endforeach()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(SORT imports CASE INSENSITIVE)
set(allowed "DLL Name: KERNEL32.dll;DLL Name: SHELL32.dll;DLL Name: USER32.dll")
if(NOT imports STREQUAL allowed)
    list(APPEND problems "imports: ${imports}")
endif()

# Constructors of globals or a C runtime would bring these sections.
if(dump MATCHES "\n +[0-9]+ \\.(ctors|CRT|tls|init_array)")
    list(APPEND problems "start-up sections present")
endif()

file(SIZE ${IMAGE} size)
if(size GREATER_EQUAL 16384)
    list(APPEND problems "size ${size} bytes, not under 16 KiB")
endif()

if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    message(FATAL_ERROR "${IMAGE}:\n  ${problems}")
endif()
message(STATUS "${IMAGE}: PE32, GUI 4.0, imports ${imports}, ${size} bytes")
