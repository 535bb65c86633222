# vnsm_embed_resource(<target> TYPE <type> NAME <name> FILE <file>): embeds the file into the
# program <target> as the resource (type, name) that FindResourceW finds. A NAME made of digits
# is the number (as MAKEINTRESOURCEW gives it).
# Each resource is a small assembler source that pulls the file in with .incbin and adds a record
# (type, name, bytes, size) to the section "vnsm_resources", which the registry reads at its first
# use: assembling takes a fraction of the time compiling the bytes as a C++ array did. The object
# depends on the file, so a changed file is embedded again.
function(vnsm_embed_resource target)
  cmake_parse_arguments(ARG "" "TYPE;NAME;FILE" "" ${ARGN})
  if(NOT ARG_TYPE OR NOT ARG_NAME OR NOT ARG_FILE)
    message(FATAL_ERROR "vnsm_embed_resource needs TYPE, NAME and FILE")
  endif()
  if(ARG_NAME MATCHES "^[0-9]+$")
    set(ARG_NAME "#${ARG_NAME}")
  endif()
  # Type and name are read back as ASCII; the path goes into a quoted assembler string.
  foreach(text TYPE NAME)
    if(NOT ARG_${text} MATCHES "^[ -~]+$")
      message(FATAL_ERROR "vnsm_embed_resource: ${text} \"${ARG_${text}}\" is not printable ASCII")
    endif()
  endforeach()
  foreach(text TYPE NAME FILE)
    if(ARG_${text} MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "vnsm_embed_resource: ${text} \"${ARG_${text}}\" holds a quote, backslash or line break")
    endif()
  endforeach()
  string(MAKE_C_IDENTIFIER "${target}_${ARG_TYPE}_${ARG_NAME}" id)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources/${id}.s)
  # The record's layout is ResourceRegistry's BuiltIn (platform/win/Resource.cpp). The byte after
  # the data is a 0 that the size leaves out, for readers that take the bytes as a C string.
  file(CONFIGURE OUTPUT ${out} CONTENT "\
\t.section .rodata
\t.balign 16
.Ldata:
\t.incbin \"${ARG_FILE}\"
.Lend:
\t.byte 0
.Ltype:
\t.asciz \"${ARG_TYPE}\"
.Lname:
\t.asciz \"${ARG_NAME}\"
\t.section vnsm_resources,\"aw\"
\t.balign 8
\t.quad .Ltype, .Lname, .Ldata, .Lend - .Ldata
\t.section .note.GNU-stack,\"\",@progbits
" @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${ARG_FILE})
  target_sources(${target} PRIVATE ${out})
endfunction()
