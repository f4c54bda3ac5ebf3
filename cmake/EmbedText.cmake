# tavrel_embed_text(target NAME name SOURCE file HEADER header): header,
# made in target's build folder and on its include path, defines the char
# array name as file's bytes exactly, for text kept in a file of its own
# language (a script) but built into the program. An edit of file remakes
# the header. The bytes are written as hex escapes, so no text in file can
# end the literal early.
#
# Run as cmake -DSOURCE=file -DOUTPUT=header -DNAME=name -P EmbedText.cmake,
# it writes that header.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${SOURCE}" hex HEX)
  cmake_path(GET SOURCE FILENAME from)
  set(text "// Made by the build from ${from}: edit that file, not this one.\n")
  string(APPEND text "#pragma once\n\ninline constexpr char ${NAME}[] =")
  string(LENGTH "${hex}" length)
  if(length EQUAL 0)
    string(APPEND text " \"\"")
  endif()
  # 32 bytes a line.
  foreach(start RANGE 0 ${length} 64)
    string(SUBSTRING "${hex}" ${start} 64 line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "(..)" "\\\\x\\1" line "${line}")
    string(APPEND text "\n    \"${line}\"")
  endforeach()
  string(APPEND text ";\n")
  file(WRITE "${OUTPUT}" "${text}")
  return()
endif()

function(tavrel_embed_text target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;SOURCE;HEADER" "")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(header ${folder}/${arg_HEADER})
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${arg_SOURCE} -DOUTPUT=${header} -DNAME=${arg_NAME}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${arg_SOURCE} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Embedding ${arg_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
