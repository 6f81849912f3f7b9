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

# Fails with one line per include that reaches a folder its layer does not
# see, naming the file, the line, the include and what the layer may include.
function(kestra_check_layers source_dir)
  set(problems "")
  foreach(layer ${KESTRA_LAYERS})
    file(GLOB files ${source_dir}/src/${layer}/*.h ${source_dir}/src/${layer}/*.cpp)
    foreach(file ${files})
      file(STRINGS ${file} lines)
      set(number 0)
      foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/")
          set(folder ${CMAKE_MATCH_1})
          if(folder IN_LIST KESTRA_LAYERS AND NOT folder IN_LIST KESTRA_SEES_${layer})
            file(RELATIVE_PATH shown ${source_dir} ${file})
            string(REPLACE ";" "/, " allowed "${KESTRA_SEES_${layer}}")
            string(STRIP "${line}" line)
            string(APPEND problems "\n  ${shown}:${number}: ${line}: src/${layer}/ may include only ${allowed}/ headers")
          endif()
        endif()
      endforeach()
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
