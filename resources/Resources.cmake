# The program's UI resources (resources/uires.idx): the build renders the SVG pictures to PNG
# with rsvg-convert and lays everything out in ${VNSM_UIRES_DIR} (a folder the folder provider
# reads); vnsm_embed_ui_resources(<target>) embeds the same files into a program.
set(VNSM_UIRES_SRC ${CMAKE_CURRENT_LIST_DIR})
set(VNSM_UIRES_DIR ${CMAKE_BINARY_DIR}/uires)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VNSM_UIRES_SRC}/uires.idx)

# Reads the index into parallel lists: VNSM_UIRES_TYPES, _NAMES, _FILES (built files).
function(vnsm_read_uires_index)
  file(STRINGS ${VNSM_UIRES_SRC}/uires.idx lines)
  set(types "")
  set(names "")
  set(files "")
  foreach(line ${lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(line MATCHES "^[ \t]*([^ \t]+)[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
      list(APPEND types ${CMAKE_MATCH_1})
      list(APPEND names ${CMAKE_MATCH_2})
      string(REGEX REPLACE "\\.svg$" ".png" built ${CMAKE_MATCH_3})
      list(APPEND files ${built})
    endif()
  endforeach()
  set(VNSM_UIRES_TYPES ${types} PARENT_SCOPE)
  set(VNSM_UIRES_NAMES ${names} PARENT_SCOPE)
  set(VNSM_UIRES_FILES ${files} PARENT_SCOPE)
endfunction()

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

function(vnsm_ui_resources)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${VNSM_UIRES_SRC}
       ${VNSM_UIRES_SRC}/*.xml ${VNSM_UIRES_SRC}/*.svg ${VNSM_UIRES_SRC}/uires.idx)
  set(outputs "")
  foreach(rel ${sources})
    set(in ${VNSM_UIRES_SRC}/${rel})
    if(rel MATCHES "\\.svg$")
      string(REGEX REPLACE "\\.svg$" ".png" outRel ${rel})
      set(out ${VNSM_UIRES_DIR}/${outRel})
      get_filename_component(outDir ${out} DIRECTORY)
      add_custom_command(OUTPUT ${out}
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${outDir}
                         COMMAND ${RSVG_CONVERT} -o ${out} ${in}
                         DEPENDS ${in} VERBATIM)
    else()
      set(out ${VNSM_UIRES_DIR}/${rel})
      add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${in} ${out} DEPENDS ${in} VERBATIM)
    endif()
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(vnsm_uires ALL DEPENDS ${outputs})
endfunction()

function(vnsm_embed_ui_resources target)
  vnsm_read_uires_index()
  list(TRANSFORM VNSM_UIRES_FILES PREPEND ${VNSM_UIRES_DIR}/ OUTPUT_VARIABLE files)
  vnsm_embed_resources(${target} uires TYPES ${VNSM_UIRES_TYPES} NAMES ${VNSM_UIRES_NAMES} FILES ${files})
  add_dependencies(${target} vnsm_uires)
endfunction()
