cmake_policy(SET CMP0057 NEW)
# Reads the import and export tables of the Windows build's DLL and host
# program with objdump -p: both import system DLLs only (the C++ runtime,
# libgcc and winpthread are linked in), and the DLL exports exactly the
# fourteen entry points under their plain names. On 32-bit Windows the
# disassembly shows DPA_ShowConfigUI removing its 4-byte argument (ret $0x4:
# __stdcall) and DPA_Initialize leaving its arguments to the caller.
#
#   cmake -DOBJDUMP=... -DPLUGIN=Quillbox.dpm -DHOST=dpa-host.exe -DPOINTER_SIZE=4|8 -P pe_tables_check.cmake

set(system_dlls
  kernel32.dll user32.dll oleaut32.dll ole32.dll advapi32.dll bcrypt.dll winhttp.dll
  crypt32.dll ws2_32.dll msvcrt.dll shell32.dll shlwapi.dll comctl32.dll gdi32.dll)
set(entry_points
  DPA_GetDescription DPA_GetDisplayName DPA_GetFileList DPA_GetMetaDataDefinition
  DPA_GetSettings DPA_GetSettingsSummary DPA_GetSupportedDocTypes DPA_GetUniqueID
  DPA_Initialize DPA_IsCapable DPA_SendDocument DPA_SetSettings DPA_ShowConfigUI
  DPA_Uninitialize)

function(read_tables file imports_var exports_var)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
  set(imports "")
  foreach(line IN LISTS names)
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
  endforeach()
  # The export table lists "[Ordinal/Name Pointer] Table" entries as
  # "\t[   N] +base[ M] name" (binutils 2.40).
  set(exports "")
  string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
  if(at GREATER -1)
    string(SUBSTRING "${dump}" ${at} -1 table)
    string(FIND "${table}" "\n\n" end)
    string(SUBSTRING "${table}" 0 ${end} table)
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_@0-9]+" found "${table}")
    foreach(entry IN LISTS found)
      string(REGEX REPLACE "^.* " "" name "${entry}")
      list(APPEND exports ${name})
    endforeach()
  endif()
  set(${imports_var} ${imports} PARENT_SCOPE)
  set(${exports_var} ${exports} PARENT_SCOPE)
endfunction()

set(failures "")
foreach(file IN ITEMS ${PLUGIN} ${HOST})
  read_tables(${file} imports exports)
  message(STATUS "${file} imports: ${imports}")
  if(NOT imports)
    list(APPEND failures "${file}: no import table found")
  endif()
  foreach(dll IN LISTS imports)
    if(NOT dll IN_LIST system_dlls AND NOT dll MATCHES "^api-ms-win-")
      list(APPEND failures "${file} imports ${dll}, which is not a system DLL")
    endif()
  endforeach()
  if(file STREQUAL PLUGIN)
    message(STATUS "${file} exports: ${exports}")
    list(SORT exports)
    if(NOT exports STREQUAL entry_points)
      list(APPEND failures "${file} exports [${exports}], not exactly [${entry_points}]")
    endif()
  endif()
endforeach()

if(POINTER_SIZE EQUAL 4)
  foreach(check IN ITEMS "_DPA_ShowConfigUI@4:ret +\\$0x4" "_DPA_Initialize:ret *$")
    string(REPLACE ":" ";" parts "${check}")
    list(GET parts 0 symbol)
    list(GET parts 1 pattern)
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --disassemble=${symbol} ${PLUGIN}
                    OUTPUT_VARIABLE code)
    string(REGEX MATCHALL "\tret[^\n]*" returns "${code}")
    if(NOT returns)
      list(APPEND failures "no code found for ${symbol}")
    endif()
    foreach(instruction IN LISTS returns)
      string(STRIP "${instruction}" instruction)
      if(NOT instruction MATCHES "${pattern}")
        list(APPEND failures "${symbol} returns with '${instruction}'")
      endif()
    endforeach()
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "PE tables:\n  ${text}")
endif()
