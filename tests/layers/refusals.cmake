# The layer check on small trees that each hold one fault: it must refuse
# every one, naming the fault.
#   cmake -DCHECK=<check_layers.cmake> -P refusals.cmake
cmake_minimum_required(VERSION 3.25)

# file that includes | the header it includes | what the refusal says
set(cases
    "data/student.cpp|browse/brw_students.h|browse/ lies above data/"
    "procedure/protocol.cpp|app/main_frame.h|app/ lies above procedure/"
    "form/update_student.cpp|viewer/ascii_viewer.h|form/ and viewer/ lie side by side"
    "browse/brw_students.cpp|platform/testing/driver.h|platform/testing/ lies above browse/"
    "platform/errors.cpp|platform/windows/window.h|platform/windows/ lies above platform/"
    "platform/tables/table.cpp|platform/windows/window.h|platform/tables/ and platform/windows/ lie side by side"
    "shared/warnings.cpp|tests/support/test_support.h|tests/support/test_support.h, which is in no layer"
    "reports/listing.cpp|platform/format.h|reports/listing.cpp lies in reports/, which is in no layer")

set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
set(base "${tmp}/students-layers-${tag}")
set(failed "")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 included)
  list(GET parts 2 expected)
  math(EXPR n "${n} + 1")
  set(root "${base}/${n}")
  # The file itself, and the folder it includes from, as the build would have them.
  get_filename_component(top "${file}" DIRECTORY)
  string(REGEX REPLACE "/.*" "" top "${top}")
  file(WRITE "${root}/${top}/CMakeLists.txt" "")
  file(WRITE "${root}/${file}" "#include \"${included}\"\n")
  file(WRITE "${root}/${included}" "#pragma once\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${CHECK} RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
  string(FIND "${out}" "${expected}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    list(APPEND failed "${file} including ${included}: expected \"${expected}\", got:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE "${base}")

if(failed)
  list(JOIN failed "\n" text)
  message(FATAL_ERROR "The layer check let through or misnamed:\n${text}")
endif()
message(STATUS "${n} faults refused")
