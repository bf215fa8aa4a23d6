# grumpel_embed(<target> <type> <name> <file> [<type> <name> <file> ...])
#
# Links the files into the executable as they are, each as one resource of
# the given type and name: an object library whose assembly .incbin's every
# file into read-only data, and a table (type, name, first byte, end) that
# the resource store (platform/winapi/kernel32.cpp) reads. The bytes are the
# executable's own, valid for the whole run; nothing is compressed or copied
# at start-up.
function(grumpel_embed target)
  set(entries ${ARGN})
  list(LENGTH entries count)
  math(EXPR remainder "${count} % 3")
  if(NOT remainder EQUAL 0)
    message(FATAL_ERROR "grumpel_embed(${target}): expected type, name and file for each resource")
  endif()
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/${target}.S")
  set(table "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  set(asm_text "// Made by grumpel_embed(): the resources' bytes.\n\t.section .rodata.grumpel_resources,\"a\"\n")
  set(decl_text "")
  set(rows_text "")
  set(files "")
  set(index 0)
  while(entries)
    list(POP_FRONT entries type name file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND files "${file}")
    set(symbol "grumpel_resource_${index}")
    string(APPEND asm_text "\t.balign 16\n\t.globl ${symbol}\n${symbol}:\n\t.incbin \"${file}\"\n"
                           "\t.globl ${symbol}_end\n${symbol}_end:\n")
    string(APPEND decl_text "extern \"C\" const std::byte ${symbol}[], ${symbol}_end[];\n")
    string(APPEND rows_text "    {\"${type}\", \"${name}\", ${symbol}, ${symbol}_end},\n")
    math(EXPR index "${index} + 1")
  endwhile()
  string(APPEND asm_text "\t.section .note.GNU-stack,\"\",@progbits\n")
  file(GENERATE OUTPUT "${asm}" CONTENT "${asm_text}")
  set(table_text "// Made by grumpel_embed(): the table of the resources.\n#include \"winapi/embedded.h\"\n\n${decl_text}\n")
  string(APPEND table_text "extern \"C\" const winapi::EmbeddedResource grumpel_resources[] = {\n${rows_text}};\n")
  string(APPEND table_text "extern \"C\" const std::size_t grumpel_resource_count = ${index};\n")
  file(GENERATE OUTPUT "${table}" CONTENT "${table_text}")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${files}")
  add_library(${target} OBJECT "${asm}" "${table}")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/winapi/include)
endfunction()
