# Writes the manual page at install time, for the prefix being installed to,
# compressed as Debian ships it: at the best ratio, without a time stamp.
set(STUDENTS_SHIPPED_DIR ${CMAKE_INSTALL_PREFIX}/${STUDENTS_SHIPPED_SUBDIR})
configure_file(${STUDENTS_MAN_SOURCE} ${STUDENTS_MAN_PAGE} @ONLY)
execute_process(COMMAND gzip -9nf ${STUDENTS_MAN_PAGE} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Installing: ${STUDENTS_MAN_PAGE}.gz")
