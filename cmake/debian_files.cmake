# Run by CPack on the files it is about to put in the Debian package, to do
# what Debian's own tools do: compress the manual page and the changelog
# with gzip -9n (no name, no time stamp, so that the same sources give the
# same package), and strip the compiler's name from the program (its start
# files carry it in .comment), as dh_strip does.
find_program(GZIP gzip REQUIRED)
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
file(GLOB_RECURSE documents ${root}/*/share/man/man1/orvik.1 ${root}/*/share/doc/orvik/changelog)
file(GLOB_RECURSE programs ${root}/*/bin/orvik)
list(LENGTH documents documentCount)
if(NOT documentCount EQUAL 2 OR NOT programs)
    message(FATAL_ERROR "debian_files: no program, manual page or changelog in ${root}")
endif()
foreach(document ${documents})
    execute_process(COMMAND ${GZIP} -9nf ${document} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${CPACK_ORVIK_STRIP} --remove-section=.comment ${programs}
                COMMAND_ERROR_IS_FATAL ANY)
