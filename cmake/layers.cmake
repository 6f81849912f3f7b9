# The agent's layers, lowest first: each folder under src/ may include the
# headers of the folders it sees and no others. platform is the only one that
# knows the system; status is the table the manager reads; requests,
# responses and events are subsystems that do not know one another; core
# owns the agent and joins them.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()
set(KESTRA_LAYERS platform status requests responses events core)
set(KESTRA_SEES_platform platform)
set(KESTRA_SEES_status platform status)
set(KESTRA_SEES_requests platform status requests)
set(KESTRA_SEES_responses platform status responses)
set(KESTRA_SEES_events platform status events)
set(KESTRA_SEES_core platform status requests responses events core)
# The programs beside the agent (programs/): the shared layer sees the agent's
# layers below its core; a program sees those, the shared layer and its own
# folder, never another program.
set(KESTRA_PROGRAM_GROUPS servers cli devtools)
set(KESTRA_PROGRAMS_SEE platform status requests responses events)

# The first folder an include line names, in `folder`, and the whole path in
# `path`; both empty for a line that is no include of a project header.
function(kestra_included line folder path)
  if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(([a-z_]+)/[^\"]*)\"")
    set(${folder} ${CMAKE_MATCH_2} PARENT_SCOPE)
    set(${path} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${folder} "" PARENT_SCOPE)
    set(${path} "" PARENT_SCOPE)
  endif()
endfunction()

# Whether `path`, an include of a file in programs/ whose own folder is
# `own` (shared, or GROUP/PROGRAM), is one it may have.
function(kestra_program_sees own folder path result)
  set(seen TRUE)
  if(folder IN_LIST KESTRA_LAYERS AND NOT folder IN_LIST KESTRA_PROGRAMS_SEE)
    set(seen FALSE)
  elseif(folder IN_LIST KESTRA_PROGRAM_GROUPS AND NOT path MATCHES "^${own}/")
    set(seen FALSE)
  endif()
  set(${result} ${seen} PARENT_SCOPE)
endfunction()

# One problem line: the file, the line number, the include and what it may include.
function(kestra_problem list source_dir file number line allowed)
  file(RELATIVE_PATH shown ${source_dir} ${file})
  string(STRIP "${line}" line)
  set(${list} "${${list}}\n  ${shown}:${number}: ${line}: ${allowed}" PARENT_SCOPE)
endfunction()

# Fails with one line per include that reaches a folder its layer does not
# see, naming the file, the line, the include and what the layer may include.
function(kestra_check_layers source_dir)
  set(problems "")
  foreach(layer ${KESTRA_LAYERS})
    file(GLOB files ${source_dir}/src/${layer}/*.h ${source_dir}/src/${layer}/*.cpp)
    string(REPLACE ";" "/, " allowed "${KESTRA_SEES_${layer}}")
    foreach(file ${files})
      file(STRINGS ${file} lines)
      set(number 0)
      foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        kestra_included("${line}" folder path)
        if(folder IN_LIST KESTRA_LAYERS AND NOT folder IN_LIST KESTRA_SEES_${layer})
          kestra_problem(problems ${source_dir} ${file} ${number} "${line}"
                         "src/${layer}/ may include only ${allowed}/ headers")
        endif()
      endforeach()
    endforeach()
  endforeach()
  string(REPLACE ";" "/, " below_core "${KESTRA_PROGRAMS_SEE}")
  file(GLOB_RECURSE files ${source_dir}/programs/*.h ${source_dir}/programs/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH relative ${source_dir}/programs ${file})
    if(relative MATCHES "^shared/")
      set(own shared)
    elseif(relative MATCHES "^([a-z_]+/[a-z_]+)/")
      set(own ${CMAKE_MATCH_1})
    else()
      continue()
    endif()
    file(STRINGS ${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      kestra_included("${line}" folder path)
      kestra_program_sees(${own} "${folder}" "${path}" seen)
      if(NOT seen)
        set(mine "shared/, ${own}/")
        if(own STREQUAL "shared")
          set(mine "shared/")
        endif()
        kestra_problem(problems ${source_dir} ${file} ${number} "${line}"
                       "programs/${own}/ may include only ${mine} and the agent's ${below_core}/ headers")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "An include reaches up or across the layers:${problems}")
  endif()
endfunction()

# As a build step: cmake -DSOURCE_DIR=... -DSTAMP=... -P layers.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  kestra_check_layers(${SOURCE_DIR})
  file(TOUCH ${STAMP})
endif()
