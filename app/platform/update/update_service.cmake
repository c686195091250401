# The update service (platform/update/): Qt Network for the feed, OpenSSL for Ed25519 and SHA-256.
# An empty feed address builds the service off: it makes no network request (CI builds it so).
# The settings are declared with the others in app/CMakeLists.txt; here they are checked.
include(${CMAKE_CURRENT_LIST_DIR}/update_key_check.cmake)
if(NOT SELVANE_UPDATE_FEED STREQUAL "")
  if(NOT SELVANE_UPDATE_FEED MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%-]+)*/updates/releases/update-linux-amd64\\.json$")
    message(FATAL_ERROR "SELVANE_UPDATE_FEED must be an HTTPS address ending /updates/releases/update-linux-amd64.json")
  endif()
  selvane_update_key_problem("${SELVANE_UPDATE_PUBLIC_KEY}" key_problem)
  if(NOT key_problem STREQUAL "")
    message(FATAL_ERROR "SELVANE_UPDATE_PUBLIC_KEY ${key_problem}")
  endif()
endif()

# The `platform` library holds the service. Its own tests are in `platform_tests` (app/CMakeLists.txt);
# the update window's, in `ui_tests`, talk to the same test server.
target_link_libraries(platform PUBLIC OpenSSL::Crypto PRIVATE nlohmann_json::nlohmann_json)
if(TARGET ui_tests)
  target_sources(ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testing/https_server.cpp)
  target_include_directories(ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testing)
  target_link_libraries(ui_tests PRIVATE OpenSSL::Crypto nlohmann_json::nlohmann_json)
endif()
if(SELVANE_TESTS)
  add_test(NAME UpdateKeyCheck.RefusesSmallOrderAndNonCanonicalKeys
           COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/update_key_check_test.cmake)
endif()
