# The update service (platform/update_*): Qt Network for the feed, OpenSSL for Ed25519 and SHA-256.
# An empty feed address builds the service off: it makes no network request (CI builds it so).
set(SELVANE_UPDATE_FEED "" CACHE STRING
    "HTTPS address of the update manifest, ending /updates/releases/update-linux-amd64.json; empty: no updates")
set(SELVANE_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key that signs the update manifest, 44 Base64 characters")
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

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Widgets)
if(SELVANE_TESTS)
  add_test(NAME UpdateKeyCheck.RefusesSmallOrderAndNonCanonicalKeys
           COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/update_key_check_test.cmake)
endif()
if(TARGET ui)
  # The application's `ui` library already compiles every platform/*.cpp, and `ui_tests` every
  # platform/*_test.cpp: give them what the update service and its tests need.
  target_link_libraries(ui PUBLIC OpenSSL::Crypto PRIVATE nlohmann_json::nlohmann_json)
  if(TARGET ui_tests)
    target_sources(ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testing/https_server.cpp)
    target_include_directories(ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testing)
    target_link_libraries(ui_tests PRIVATE OpenSSL::Crypto nlohmann_json::nlohmann_json)
  endif()
  return()
endif()

file(GLOB UPDATE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/update_*.cpp)
list(FILTER UPDATE_SOURCES EXCLUDE REGEX "_test\\.cpp$")
file(GLOB UPDATE_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/update_*.h)
add_library(update_service STATIC ${UPDATE_SOURCES} ${UPDATE_HEADERS})
set_target_properties(update_service PROPERTIES AUTOMOC ON)
target_include_directories(update_service PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(update_service PRIVATE ${SELVANE_WARNINGS})
target_link_libraries(update_service PUBLIC workspace Qt6::Core Qt6::Network Qt6::Widgets OpenSSL::Crypto
                      PRIVATE nlohmann_json::nlohmann_json)

if(SELVANE_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  file(GLOB UPDATE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/update_*_test.cpp
       ${CMAKE_CURRENT_LIST_DIR}/testing/*.cpp)
  add_executable(update_tests ${UPDATE_TEST_SOURCES})
  set_target_properties(update_tests PROPERTIES AUTOMOC ON)
  target_include_directories(update_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/testing)
  target_compile_options(update_tests PRIVATE ${SELVANE_WARNINGS})
  target_link_libraries(update_tests PRIVATE update_service Qt6::Test OpenSSL::Crypto
                        nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
  gtest_discover_tests(update_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(TARGET selvane)
  target_link_libraries(selvane PRIVATE update_service)
endif()
