# Checks the #include lines of the program's folders against the order of its
# layers: a file includes only files of its own folder or of a layer below.
# Folders side by side in one layer include nothing of each other.
#   cmake -DROOT=<source tree> -P check_layers.cmake
# Every folder of ROOT with a CMakeLists.txt is checked, apart from the tests
# and benchmarks, which stand above every layer and may look inside.

cmake_minimum_required(VERSION 3.25)

# Top first. The test driver stands above the program so that nothing of the
# program includes it; app/ is the frame and start-up; then the procedures;
# then the services, their shared vocabulary (platform/ itself) and the strands.
set(LAYERS
    "platform/testing"
    "app"
    "browse dataentry"
    "form viewer"
    "procedure"
    "data"
    "shared"
    "platform/textfiles"
    "platform/tables platform/windows"
    "platform"
    "platform/strands")
set(ABOVE_LAYERS tests bench)

if(NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "ROOT (${ROOT}) is not a folder")
endif()

set(rank 0)
foreach(layer IN LISTS LAYERS)
  string(REPLACE " " ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set("rank_${folder}" ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB tops LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
set(faults "")
set(checked 0)
foreach(top IN LISTS tops)
  if(NOT EXISTS "${ROOT}/${top}/CMakeLists.txt" OR top IN_LIST ABOVE_LAYERS)
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.h")
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    get_filename_component(from "${file}" DIRECTORY)
    if(NOT DEFINED "rank_${from}")
      list(APPEND faults "${file} lies in ${from}/, which is in no layer")
      continue()
    endif()
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      get_filename_component(to "${included}" DIRECTORY)
      if(to STREQUAL from)
        continue()
      elseif(NOT DEFINED "rank_${to}")
        list(APPEND faults "${file} includes ${included}, which is in no layer")
      elseif(rank_${to} EQUAL rank_${from})
        list(APPEND faults "${file} includes ${included}: ${from}/ and ${to}/ lie side by side")
      elseif(rank_${to} LESS rank_${from})
        list(APPEND faults "${file} includes ${included}: ${to}/ lies above ${from}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files under ${ROOT}")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The includes run against the layers:\n  ${text}")
endif()
message(STATUS "${checked} files include only their own folder and the layers below it")
