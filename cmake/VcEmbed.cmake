# vc_embed(TARGET SYMBOL FILE): carries FILE inside TARGET as
#   extern const std::string_view SYMBOL;   (declared by the caller)
# The generated source is remade whenever FILE changes.
function(vc_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/VcEmbedFile.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/VcEmbedFile.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()
