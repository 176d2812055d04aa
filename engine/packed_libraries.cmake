# Packing of DLL targets into the program's resources: each library is packed with the host
# norr-pack at build time and embedded by a generated resource script, compiled into an object
# library that the program (or a test) links.
#
# norr_add_packed_resources(NAME
#   ENTRY <id> <type> <dll-target or file>
#   [ENTRY ...])
# creates the object library NAME whose resource script holds every ENTRY, packed. A target's
# library is stripped first; the stripped copy stays at packed/NAME/<id>_<type>.dll.
function(norr_add_packed_resources name)
  set(out_dir ${CMAKE_BINARY_DIR}/packed/${name})
  file(MAKE_DIRECTORY ${out_dir})
  set(rc_lines "// Generated: packed libraries, language Chinese (PRC).\nLANGUAGE 4, 2\n")
  set(packed_files "")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args keyword id type source)
    if(NOT keyword STREQUAL "ENTRY" OR NOT source)
      message(FATAL_ERROR "norr_add_packed_resources: expected ENTRY <id> <type> <source>")
    endif()
    if(TARGET ${source})
      # Symbols are of no use inside the program; without them there is less to unpack.
      set(input ${out_dir}/${id}_${type}.dll)
      add_custom_command(
        OUTPUT ${input}
        COMMAND ${CMAKE_STRIP} --strip-all -o ${input} $<TARGET_FILE:${source}>
        DEPENDS ${source} $<TARGET_FILE:${source}>
        VERBATIM)
      set(input_depends ${input})
    else()
      set(input ${source})
      set(input_depends ${source})
    endif()
    set(packed ${out_dir}/${id}_${type}.lzari)
    add_custom_command(
      OUTPUT ${packed}
      COMMAND ${NORR_HOST_PACK} pack ${input} ${packed}
      DEPENDS ${input_depends} norr_host_pack ${NORR_HOST_PACK}
      COMMENT "Packing ${source} as resource ${id} ${type}"
      VERBATIM)
    string(APPEND rc_lines "${id} ${type} \"${packed}\"\n")
    list(APPEND packed_files ${packed})
  endwhile()
  set(rc_file ${out_dir}/${name}.rc)
  file(CONFIGURE OUTPUT ${rc_file} CONTENT "${rc_lines}")
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${packed_files}")
  add_library(${name} OBJECT ${rc_file})
  add_custom_target(${name}_packing DEPENDS ${packed_files})
  add_dependencies(${name} ${name}_packing)
endfunction()

# The program's two libraries: the P2SP engine and the machine-id library. Called once every
# target of the tree exists; until the engine DLL is part of the build, the test fixture engine
# stands in for it, and without either the program carries no engine (ExtractLibrary fails).
function(norr_add_program_libraries)
  set(entries "")
  if(TARGET NorrP2SP)
    list(APPEND entries ENTRY 120 DOWNLOAD_LIB NorrP2SP)
  elseif(TARGET norr_fixture_engine)
    message(STATUS "NorrP2SP is not built here: the program carries the fixture engine")
    list(APPEND entries ENTRY 120 DOWNLOAD_LIB norr_fixture_engine)
  endif()
  if(TARGET Norrverify)
    list(APPEND entries ENTRY 121 VERYFY_DLL Norrverify)
  endif()
  norr_add_packed_resources(norr_packed_libraries ${entries})
endfunction()
