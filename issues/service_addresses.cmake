# The service addresses become C string literals and parts of addresses: refuse what would break either.
# A ";" would split the compile definition (CMake's list separator) and so the build.
# Also run as a script (cmake -DWEB=... -DNEW_ISSUE=... -DMAIL=... -P service_addresses.cmake) by the tests.
function(zrv_check_service_addresses web new_issue mail)
  if(NOT web MATCHES "^https?://[A-Za-z0-9._~:/%@!$&'()*+,=-]+$" OR web MATCHES "/$")
    message(FATAL_ERROR
      "ZRV_WEB_SITE must be an http(s) address without spaces, quotes, semicolons or a trailing slash: '${web}'")
  endif()
  if(NOT new_issue MATCHES "^https?://[A-Za-z0-9._~:/%@!$&'()*+,=-]+/issues/new$")
    message(FATAL_ERROR
      "ZRV_NEW_ISSUE must be an http(s) address without semicolons ending in /issues/new: '${new_issue}'")
  endif()
  if(NOT mail MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "ZRV_SUPPORT_MAIL must be a plain mail address: '${mail}'")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zrv_check_service_addresses("${WEB}" "${NEW_ISSUE}" "${MAIL}")
endif()
