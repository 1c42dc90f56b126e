# Delay-import libraries: a program linked with one loads the DLL at the first call into it instead
# of at its start. Made at configure time from MinGW's own import library of the DLL: its functions
# (each has a call stub beside its import slot; data exports have none and are left out) are listed
# in a module-definition file that dlltool turns into the delay-import library.
set(_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
find_program(CORVANE_DLLTOOL NAMES ${_triplet}-dlltool REQUIRED)
find_program(CORVANE_NM NAMES ${_triplet}-nm REQUIRED)

# Sets ${out} to the delay-import library of lib<name>.a (the DLL <name>.dll).
function(corvane_delay_import out name)
  find_library(_import_${name} NAMES lib${name}.a REQUIRED)
  set(_dir ${CMAKE_BINARY_DIR}/delayimp)
  set(_lib ${_dir}/lib${name}_delay.a)
  if(NOT EXISTS ${_lib} OR ${_import_${name}} IS_NEWER_THAN ${_lib})
    file(MAKE_DIRECTORY ${_dir})
    execute_process(COMMAND ${CORVANE_NM} ${_import_${name}} OUTPUT_VARIABLE _symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" _lines "${_symbols}")
    set(_stubs "")
    set(_slots "")
    foreach(_line IN LISTS _lines)
      if(_line MATCHES " T ([^ ]+)$")
        list(APPEND _stubs ${CMAKE_MATCH_1})
      elseif(_line MATCHES " I __imp_([^ ]+)$")
        list(APPEND _slots ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(_def "LIBRARY ${name}.dll\nEXPORTS\n")
    foreach(_sym IN LISTS _slots)
      if(NOT _sym IN_LIST _stubs)
        continue()
      endif()
      # 32-bit symbols carry the leading underscore of the C names; the definition file lists them without.
      if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
        string(REGEX REPLACE "^_" "" _sym "${_sym}")
      endif()
      string(APPEND _def "${_sym}\n")
    endforeach()
    file(WRITE ${_dir}/${name}.def "${_def}")
    # --kill-at: the DLL exports the 32-bit stdcall names without their @N suffix.
    execute_process(COMMAND ${CORVANE_DLLTOOL} --kill-at --input-def ${_dir}/${name}.def --dllname ${name}.dll
                            --output-delaylib ${_lib}
                    WORKING_DIRECTORY ${_dir} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(${out} ${_lib} PARENT_SCOPE)
endfunction()
