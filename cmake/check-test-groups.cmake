# Fails when a test function or row of a test program that runs as several CTest entries is run by
# none of them.
# Arguments: -DTEST=<test program> -DGROUPED=<what its entries run, separated by |: test functions,
# or function:row tags>
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${TEST}" -datatags OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${TEST} -datatags failed: ${failed}")
endif()
string(REPLACE "|" ";" grouped "${GROUPED}")
# One line for each row, "<class> <function> <row>", or "<class> <function>" for a function
# without rows.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(left "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[^ ]+ ([^ ]+) ?(.*)$")
        continue()
    endif()
    set(function "${CMAKE_MATCH_1}")
    set(row "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
    if(NOT function IN_LIST grouped AND NOT row IN_LIST grouped)
        list(APPEND left "${row}")
    endif()
endforeach()
if(left)
    list(JOIN left "\n    " left)
    message(FATAL_ERROR "Run by no CTest entry of ${TEST}:\n    ${left}")
endif()
message(STATUS "Every test function and row of ${TEST} runs in a CTest entry.")
