# Runs a generator and fails unless its output equals the committed file.
# -DGENERATOR=<program> -DOUTPUT=<scratch file> -DCOMMITTED=<file in the source tree>
execute_process(COMMAND ${GENERATOR} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE generatorResult)
if(NOT generatorResult EQUAL 0)
    message(FATAL_ERROR "${GENERATOR} failed: ${generatorResult}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${COMMITTED} is not what ${GENERATOR} writes now; regenerate it")
endif()
