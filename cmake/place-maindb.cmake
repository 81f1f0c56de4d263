# Puts the shipped main database into the program folder when the program folder has none. Once
# the program has run, that file is the user's: an existing one is never replaced.
# Arguments: -DSHIPPED=<built file> -DTARGET=<program folder's file>
if(EXISTS "${TARGET}")
    return()
endif()
get_filename_component(folder "${TARGET}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
# Copied under another name first: the program folder never holds half a database.
set(partial "${TARGET}.partial")
file(COPY_FILE "${SHIPPED}" "${partial}")
file(RENAME "${partial}" "${TARGET}" NO_REPLACE RESULT failed)
file(REMOVE "${partial}")
if(failed)
    message(FATAL_ERROR "Cannot place the main database at ${TARGET}: ${failed}")
endif()
message(STATUS "Placed the shipped main database at ${TARGET}")
