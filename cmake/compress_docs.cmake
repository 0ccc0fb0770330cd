# Run by CPack on the files it is about to package: compresses the manual
# page and the changelog as Debian's policy asks, with gzip -9n (no name, no
# time stamp), so that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE documents
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/orvik.1
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/orvik/changelog)
if(NOT documents)
    message(FATAL_ERROR "compress_docs: no manual page or changelog in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(document ${documents})
    execute_process(COMMAND ${GZIP} -9nf ${document} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip -9n ${document} failed")
    endif()
endforeach()
