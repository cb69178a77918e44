# quillfern_embed_file(<out-var> <symbol> <file>): a .cpp defining
#   extern const std::span<const std::uint8_t> <symbol>;  (namespace embedded)
# holding the file's exact bytes.
function(quillfern_embed_file out_var symbol file)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
  set(out "${CMAKE_BINARY_DIR}/generated/embedded_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND embed_file "${symbol}" "${file}" "${out}"
    DEPENDS embed_file "${file}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
