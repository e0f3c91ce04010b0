# Runs PROGRAM with the arguments in ARGS (separated by '|') and fails unless it exits with CODE, its error output
# matches ERROR (a regular expression) and, when NO_FILE is given, that file does not exist afterwards. A cross
# build's program runs through EMULATOR (the emulator command and its arguments, separated by '|').
string(REPLACE "|" ";" arguments "${ARGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(NO_FILE)
  file(REMOVE "${NO_FILE}")
endif()
execute_process(COMMAND ${emulator} "${PROGRAM}" ${arguments}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL "${CODE}")
  message(FATAL_ERROR "exit code ${code}, expected ${CODE}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "${ERROR}")
  message(FATAL_ERROR "error output does not match '${ERROR}':\n${err}")
endif()
if(NO_FILE AND EXISTS "${NO_FILE}")
  message(FATAL_ERROR "${NO_FILE} was written")
endif()
