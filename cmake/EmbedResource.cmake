# vnsm_embed_resource(<target> TYPE <type> NAME <name> FILE <file>): embeds the file into the
# program <target> as the resource (type, name) that FindResourceW finds. A NAME made of digits
# is the number (as MAKEINTRESOURCEW gives it). The source is generated at build time, so a
# changed file is embedded again.
set(VNSM_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResourceGen.cmake)

function(vnsm_embed_resource target)
  cmake_parse_arguments(ARG "" "TYPE;NAME;FILE" "" ${ARGN})
  if(NOT ARG_TYPE OR NOT ARG_NAME OR NOT ARG_FILE)
    message(FATAL_ERROR "vnsm_embed_resource needs TYPE, NAME and FILE")
  endif()
  if(ARG_NAME MATCHES "^[0-9]+$")
    set(ARG_NAME "#${ARG_NAME}")
  endif()
  string(MAKE_C_IDENTIFIER "${target}_${ARG_TYPE}_${ARG_NAME}" id)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources/${id}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${ARG_FILE} -DOUT=${out} -DTYPE=${ARG_TYPE} -DNAME=${ARG_NAME} -DID=${id}
            -P ${VNSM_EMBED_SCRIPT}
    DEPENDS ${ARG_FILE} ${VNSM_EMBED_SCRIPT}
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
