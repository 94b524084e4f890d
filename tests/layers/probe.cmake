# Compiles probe.cpp for one header with the flags a target is built with
# (FLAGS, a response file) and checks the outcome: EXPECT is "builds", or a
# text the compiler's refusal must contain, so that the probe cannot pass by
# failing for another reason.
#   cmake -DCOMPILER= -DFLAGS= -DHEADER= -DEXPECT= -DPROBE= -P probe.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${COMPILER} @${FLAGS} -fsyntax-only "-DPROBE_HEADER=<${HEADER}>" ${PROBE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "builds")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should build with these flags:\n${out}")
  endif()
  message(STATUS "${HEADER} builds")
else()
  string(FIND "${out}" "${EXPECT}" at)
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} built; it should have been refused with \"${EXPECT}\"")
  elseif(at EQUAL -1)
    message(FATAL_ERROR "${HEADER} failed, but not with \"${EXPECT}\":\n${out}")
  endif()
  message(STATUS "${HEADER} refused: ${EXPECT}")
endif()
