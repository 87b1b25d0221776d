# Runs the string-table tool on TABLE and passes when the tool fails and names REASON.
execute_process(COMMAND ${TOOL} ${TABLE} ${OUT} RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${TABLE} was accepted")
endif()
string(FIND "${errors}" "${REASON}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${TABLE} was refused, but not with \"${REASON}\": ${errors}")
endif()
