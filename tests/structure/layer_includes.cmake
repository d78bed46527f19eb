# Fails when a core source includes a project header from a folder that is not below its own.
# The folders form layers, bottom first:
#   1 base   2 cpu   3 machine   4 tinyexpr, media   5 debugger, assembler   6 frontend
# Windows (every ui/ folder, assembler/editor/) stand above them all and may include anything.
# Each row: a folder, then the folders its sources may include (itself among them).
set(layers
  "base:base"
  "cpu:cpu"
  "machine:base,cpu,machine"
  "tinyexpr:base,tinyexpr"
  "media:base,cpu,machine,media"
  "debugger:base,cpu,machine,tinyexpr,media,debugger"
  "assembler:base,cpu,machine,tinyexpr,media,assembler"
  "frontend:base,cpu,machine,tinyexpr,media,debugger,assembler,frontend"
)
set(bad "")
foreach(row ${layers})
  string(REPLACE ":" ";" parts "${row}")
  list(GET parts 0 dir)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.hpp" "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.inc")
  foreach(src ${sources})
    file(RELATIVE_PATH rel "${ROOT}" "${src}")
    if(rel MATCHES "^[^/]+/ui/" OR rel MATCHES "^assembler/editor/")
      continue()
    endif()
    file(STRINGS "${src}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      # A header without a folder is the source's own neighbour.
      if(NOT line MATCHES "\"([^\"/]+)/[^\"]*\"")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      list(FIND allowed "${target}" at)
      if(at EQUAL -1)
        list(APPEND bad "${rel}: ${line}   (${dir}/ may include only ${row})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "includes that break the order of the layers:\n  ${text}")
endif()
message(STATUS "every core folder includes only itself and the folders below it")
