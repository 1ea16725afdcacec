# Makes the demo timetable at DST from the files in SOURCE_DIR with MDBTOOL,
# unless DST exists already: a user may have changed the demo, so it is never
# replaced. The database is built under a temporary name, checked, and only
# then renamed into place, so a failed or stopped build leaves no half file.
#
#   cmake -DMDBTOOL=... -DSOURCE_DIR=resources/demo -DDST=.../Lekchii.mdb -P build-demo.cmake
#
# SOURCE_DIR/groups.txt has one line per group: its name, a tab, the CSV file
# (in the format `mdbtool export` prints) with the group's classes.
foreach(var MDBTOOL SOURCE_DIR DST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-demo.cmake needs -D${var}=...")
  endif()
endforeach()
if(EXISTS "${DST}")
  return()
endif()

get_filename_component(dir "${DST}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
set(tmp "${DST}.building")
file(REMOVE "${tmp}" "${tmp}.sql")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE "${tmp}" "${tmp}.sql")
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "demo timetable: ${cmd} failed:\n${err}")
  endif()
endfunction()

# The layout of a group's table, as the program creates one.
set(layout "NameDis Text(50), Prepod Text(20), WeekDay Text(15), DisTime DateTime, id Counter PRIMARY KEY")

file(STRINGS "${SOURCE_DIR}/groups.txt" lines ENCODING UTF-8)
set(statements "")
set(groups "")
set(csvs "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([^\t]+)\t([^\t]+)$")
    message(FATAL_ERROR "demo timetable: ${SOURCE_DIR}/groups.txt: \"${line}\" is not \"group<TAB>file\"")
  endif()
  set(group "${CMAKE_MATCH_1}")
  set(csv "${CMAKE_MATCH_2}")
  if(group MATCHES "[][]")
    message(FATAL_ERROR "demo timetable: group name \"${group}\" holds a square bracket")
  endif()
  string(APPEND statements "CREATE TABLE [${group}] (${layout})\n")
  list(APPEND groups "${group}")
  list(APPEND csvs "${SOURCE_DIR}/${csv}")
endforeach()
file(WRITE "${tmp}.sql" "${statements}")

run("${MDBTOOL}" create "${tmp}")
execute_process(COMMAND "${MDBTOOL}" sql "${tmp}" INPUT_FILE "${tmp}.sql" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${tmp}" "${tmp}.sql")
  message(FATAL_ERROR "demo timetable: creating the groups failed:\n${err}")
endif()
file(REMOVE "${tmp}.sql")
list(LENGTH groups count)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET groups ${i} group)
    list(GET csvs ${i} csv)
    run("${MDBTOOL}" import "${tmp}" "${group}" "${csv}")
  endforeach()
endif()
run("${MDBTOOL}" check "${tmp}")

# NO_REPLACE: should someone have put a file there while we built, theirs
# stays. CMake may do this rename as a hard link, leaving the temporary name
# behind, so that name is removed in every case.
file(RENAME "${tmp}" "${DST}" NO_REPLACE RESULT renamed)
file(REMOVE "${tmp}")
