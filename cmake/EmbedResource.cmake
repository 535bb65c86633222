# vnsm_embed_resource(<target> TYPE <type> NAME <name> FILE <file>): embeds the file into the
# program <target> as the resource (type, name) that FindResourceW finds. A NAME made of digits
# is the number (as MAKEINTRESOURCEW gives it).
# Each resource is a record in an assembler source that pulls the file in with .incbin and adds
# (type, name, bytes, size) to the section "vnsm_resources", which the registry reads at its first
# use: assembling takes a fraction of the time compiling the bytes as a C++ array did. The object
# depends on the file, so a changed file is embedded again.

# The assembler text of one record; `label` keeps its local symbols apart from the other records
# of the same source.
function(vnsm_resource_record out_var label type name file)
  if(name MATCHES "^[0-9]+$")
    set(name "#${name}")
  endif()
  # Type and name are read back as ASCII; the path goes into a quoted assembler string.
  foreach(text type name)
    if(NOT ${text} MATCHES "^[ -~]+$")
      message(FATAL_ERROR "vnsm_embed_resource: ${text} \"${${text}}\" is not printable ASCII")
    endif()
  endforeach()
  foreach(text type name file)
    if(${text} MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "vnsm_embed_resource: ${text} \"${${text}}\" holds a quote, backslash or line break")
    endif()
  endforeach()
  # The record's layout is ResourceRegistry's BuiltIn (platform/win/Resource.cpp). The byte after
  # the data is a 0 that the size leaves out, for readers that take the bytes as a C string.
  set(${out_var} "\
\t.section .rodata
\t.balign 16
.Ldata${label}:
\t.incbin \"${file}\"
.Lend${label}:
\t.byte 0
.Ltype${label}:
\t.asciz \"${type}\"
.Lname${label}:
\t.asciz \"${name}\"
\t.section vnsm_resources,\"aw\"
\t.balign 8
\t.quad .Ltype${label}, .Lname${label}, .Ldata${label}, .Lend${label} - .Ldata${label}
" PARENT_SCOPE)
endfunction()

# vnsm_embed_resources(<target> <source name> TYPES <...> NAMES <...> FILES <...>): the records of
# the parallel lists in one assembler source, assembled once.
function(vnsm_embed_resources target source)
  cmake_parse_arguments(ARG "" "" "TYPES;NAMES;FILES" ${ARGN})
  list(LENGTH ARG_FILES count)
  if(count EQUAL 0)
    message(FATAL_ERROR "vnsm_embed_resources needs at least one file")
  endif()
  set(text "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ARG_TYPES ${i} type)
    list(GET ARG_NAMES ${i} name)
    list(GET ARG_FILES ${i} file)
    vnsm_resource_record(record ${i} "${type}" "${name}" "${file}")
    string(APPEND text "${record}")
  endforeach()
  string(APPEND text "\t.section .note.GNU-stack,\"\",@progbits\n")
  string(MAKE_C_IDENTIFIER "${target}_${source}" id)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/resources/${id}.s)
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${ARG_FILES}")
  target_sources(${target} PRIVATE ${out})
endfunction()

function(vnsm_embed_resource target)
  cmake_parse_arguments(ARG "" "TYPE;NAME;FILE" "" ${ARGN})
  if(NOT ARG_TYPE OR NOT ARG_NAME OR NOT ARG_FILE)
    message(FATAL_ERROR "vnsm_embed_resource needs TYPE, NAME and FILE")
  endif()
  vnsm_embed_resources(${target} "${ARG_TYPE}_${ARG_NAME}" TYPES "${ARG_TYPE}" NAMES "${ARG_NAME}"
                       FILES "${ARG_FILE}")
endfunction()
