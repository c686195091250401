# cmake -P: every blocked or malformed key is refused by the configure-time check, a real key passes.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/update_key_check.cmake)
set(refused
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA="
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA="
    "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU=" "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/IU="
    "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=" "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA/o="
    "7P///////////////////////////////////////38=" "7P////////////////////////////////////////8="
    "7f///////////////////////////////////////38=" "7f////////////////////////////////////////8="
    "7v///////////////////////////////////////38=" "7v////////////////////////////////////////8="
    "/////////////////////////////////////////38=" "8P////////////////////////////////////////8="
    "" "AAAA" "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo" "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURp=")
set(usable "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=" "6////////////////////////////////////////38=")
set(failures 0)
foreach(key IN LISTS refused)
  selvane_update_key_problem("${key}" problem)
  if(problem STREQUAL "")
    message(SEND_ERROR "accepted: '${key}'")
  endif()
endforeach()
foreach(key IN LISTS usable)
  selvane_update_key_problem("${key}" problem)
  if(NOT problem STREQUAL "")
    message(SEND_ERROR "refused: '${key}': ${problem}")
  endif()
endforeach()
