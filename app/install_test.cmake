# Installs the build into a fresh prefix and starts the installed program as a user would, away
# from the build tree: the layout, the decoder library's run path, a window capture, and a JPEG 2000
# file's first frame in the single-file viewer, decoded by the installed library although decoder
# libraries planted in and above the working folder lie in wait.
# cmake -DBUILD=<build folder> -DPREFIX=<empty folder to install into> -DGREY_LEVELS=<grey_levels>
#       -DJPEG2000_FILE=<a JPEG 2000 DICOM file> -DPLANTED_LIBRARY=<a library that leaves a marker>
#       -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  fail("cmake --install failed: ${out}")
endif()

foreach(installed bin/selvane lib/selvane/libj2kbridge.so share/applications/selvane.desktop
                  share/icons/hicolor/512x512/apps/selvane.png share/mime/packages/selvane.xml)
  if(NOT EXISTS "${PREFIX}/${installed}")
    fail("not installed: ${installed}")
  endif()
endforeach()

# The installed program knows no path of the build tree: without lib/selvane it must find no decoder
# rather than the build's copy, which lies in resources/linux-amd64 of the build folder. No text of
# the program names that folder, so finding it anywhere in the file is the fallback come back.
# Beyond its debug sections, the build tree may be named only by the names of the generated sources
# compiled into it, which the sanitizers' reports cite.
get_filename_component(build "${BUILD}" REALPATH)
file(STRINGS "${PREFIX}/bin/selvane" named REGEX "resources/linux-amd64")
if(named)
  fail("the installed selvane names the build's decoder library: ${named}")
endif()
execute_process(COMMAND objcopy --strip-debug "${PREFIX}/bin/selvane" "${PREFIX}/selvane-without-debug"
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("objcopy could not copy the installed selvane: ${err}")
endif()
foreach(folder "${build}" "${BUILD}")
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${folder}")
  file(STRINGS "${PREFIX}/selvane-without-debug" named REGEX "${pattern}/")
  foreach(text IN LISTS named)
    if(NOT text MATCHES "^${pattern}/[^:]*\\.(h|hpp|hxx|c|cpp)$")
      fail("the installed selvane names a path of the build tree: ${text}")
    endif()
  endforeach()
endforeach()
file(REMOVE "${PREFIX}/selvane-without-debug")

# The desktop entry names the icon the theme folder holds.
file(STRINGS "${PREFIX}/share/applications/selvane.desktop" icon REGEX "^Icon=")
if(NOT icon STREQUAL "Icon=selvane")
  fail("the desktop entry names the icon as '${icon}'")
endif()

# The desktop's MIME database, built from the installed package file as the system builds it,
# takes every document extension for the type the desktop entry declares.
file(STRINGS "${PREFIX}/share/applications/selvane.desktop" declared REGEX "^MimeType=")
if(NOT declared MATCHES "^MimeType=application/dicom")
  fail("the desktop entry declares '${declared}'")
endif()
find_program(UPDATE_MIME_DATABASE update-mime-database REQUIRED)
execute_process(COMMAND "${UPDATE_MIME_DATABASE}" "${PREFIX}/share/mime" RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("update-mime-database refused the package file: ${err}")
endif()
file(STRINGS "${PREFIX}/share/mime/globs2" globs)
foreach(extension dcm dicom ima)
  if(NOT globs MATCHES ":application/dicom:\\*\\.${extension}(;|$)")
    fail("*.${extension} is not application/dicom in the MIME database:\n${globs}")
  endif()
endforeach()

# The decoder library finds OpenJPEG beside itself first, then where the system keeps it.
execute_process(COMMAND readelf -d "${PREFIX}/lib/selvane/libj2kbridge.so" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "(RUNPATH|RPATH)[^\n]*\\[\\$ORIGIN\\]")
  fail("libj2kbridge.so has no $ORIGIN run path:\n${dynamic}")
endif()
execute_process(COMMAND ldd "${PREFIX}/lib/selvane/libj2kbridge.so" OUTPUT_VARIABLE linked)
if(linked MATCHES "not found" OR NOT linked MATCHES "libopenjp2")
  fail("libj2kbridge.so does not resolve OpenJPEG:\n${linked}")
endif()

# The installed program, started from a folder outside the build with a home of its own.
set(home "${PREFIX}/home")
file(MAKE_DIRECTORY "${home}/runtime")
file(CHMOD "${home}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env HOME=${home} XDG_RUNTIME_DIR=${home}/runtime XDG_CONFIG_HOME=${home}/config
          QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          "${PREFIX}/bin/selvane" -screenshot "${home}/window.png" -quit-after-capture
  WORKING_DIRECTORY "${home}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 0)
  fail("the installed selvane ended with ${status}: ${err}")
endif()
if(NOT EXISTS "${home}/window.png")
  fail("the installed selvane captured no window: ${err}")
endif()
file(READ "${home}/window.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  fail("the capture is not a PNG")
endif()

# A JPEG 2000 file opened from the command line: the viewer draws its first frame (a grey gradient)
# only when the installed program found and loaded its decoder; otherwise the box shows a message.
# Decoder libraries planted in the working folder and in its parent, where a search from the working
# folder would look, answer every call with a flat frame and leave a marker when loaded.
file(COPY "${JPEG2000_FILE}" DESTINATION "${home}")
get_filename_component(j2k "${JPEG2000_FILE}" NAME)
foreach(place "${home}/resources/linux-amd64" "${PREFIX}/resources/linux-amd64" "${home}/lib/selvane" "${home}")
  file(MAKE_DIRECTORY "${place}")
  file(COPY_FILE "${PLANTED_LIBRARY}" "${place}/libj2kbridge.so")
  file(CHMOD "${place}/libj2kbridge.so" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                    WORLD_READ WORLD_EXECUTE)
endforeach()
set(marker "${home}/planted-library-ran")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env HOME=${home} XDG_RUNTIME_DIR=${home}/runtime XDG_CONFIG_HOME=${home}/config
          QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 SELVANE_PLANTED_MARKER=${marker}
          "${PREFIX}/bin/selvane" "${j2k}" -screenshot "${home}/jpeg2000.png" -quit-after-capture
  WORKING_DIRECTORY "${home}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 0 OR NOT EXISTS "${home}/jpeg2000.png")
  fail("the installed selvane did not show ${j2k}: ${status} ${err}")
endif()
if(EXISTS "${marker}")
  fail("the installed selvane loaded a decoder library planted beside its working folder")
endif()
# The middle of the viewer's image box in the 1440 x 920 window.
execute_process(COMMAND "${GREY_LEVELS}" "${home}/jpeg2000.png" 150 320 400 300
  RESULT_VARIABLE status OUTPUT_VARIABLE greys ERROR_VARIABLE err)
string(STRIP "${greys}" greys)
if(NOT status EQUAL 0 OR greys LESS 64)
  fail("the viewer shows no decoded JPEG 2000 frame (${greys} grey levels in the image box; see ${home}/jpeg2000.png) ${err}")
endif()
message(STATUS "installed into ${PREFIX} and started; the JPEG 2000 frame shows ${greys} grey levels")
