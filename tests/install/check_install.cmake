# Installs the build into a fresh prefix and checks the installed tree:
# programs only in bin/, the converter library private in lib/tasmira/,
# exporting its C entry points only, and found there by both programs, the
# sound in share/tasmira/, the launcher, the metadata and the icons where a
# desktop looks for them, and the manual pages. The desktop's own validators
# run when they are installed (desktop-file-utils, appstream); without them
# the test says it skipped them.
#   cmake -D BUILD_DIR=... -D PREFIX=... -D APP_ID=... [-D NM=...] -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
macro(fail what)
  list(APPEND failures "${what}")
  message(SEND_ERROR "${what}")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

# bin/: programs only, the program among them.
file(GLOB bin_entries RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
if(NOT "tasmira" IN_LIST bin_entries)
  fail("bin/tasmira is missing")
endif()
foreach(name IN LISTS bin_entries)
  set(path "${PREFIX}/bin/${name}")
  if(IS_DIRECTORY "${path}")
    fail("bin/${name} is a folder, not a program")
    continue()
  endif()
  file(READ "${path}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    fail("bin/${name} is not a program")
  endif()
endforeach()

# lib/: nothing but the program's private folder; no header, no pkg-config.
file(GLOB lib_entries RELATIVE "${PREFIX}/lib" "${PREFIX}/lib/*")
if(NOT lib_entries STREQUAL "tasmira")
  fail("lib/ holds [${lib_entries}], expected only the private folder tasmira/")
endif()
if(NOT EXISTS "${PREFIX}/lib/tasmira/libbmp2jpg.so.1")
  fail("lib/tasmira/libbmp2jpg.so.1 is missing")
endif()
foreach(dev include lib/tasmira/libbmp2jpg.so lib/pkgconfig share/pkgconfig)
  if(EXISTS "${PREFIX}/${dev}")
    fail("${dev} is installed, but the converter library is private")
  endif()
endforeach()

# The library's functions seen from outside: its C entry points, nothing
# else (the reader, the resampler and the encoder stay hidden).
if(NOT NM)
  message(STATUS "SKIPPED the converter library's exported functions: no nm")
elseif(EXISTS "${PREFIX}/lib/tasmira/libbmp2jpg.so.1")
  execute_process(COMMAND "${NM}" -D --defined-only "${PREFIX}/lib/tasmira/libbmp2jpg.so.1"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
  string(REGEX MATCHALL "[^\n]* [TWi] [^\n]*" functions "${symbols}")
  list(TRANSFORM functions REPLACE ".* " "")
  list(SORT functions)
  set(expected BMP2JPGAvecRedim BMP2JPGDepuisPixels bmp2jpgErrorMessage)
  if(NOT rc EQUAL 0)
    fail("nm cannot read lib/tasmira/libbmp2jpg.so.1: ${err}")
  elseif(NOT functions STREQUAL expected)
    fail("lib/tasmira/libbmp2jpg.so.1 exports the functions [${functions}], expected [${expected}]")
  endif()
endif()

# Both programs find the library in the prefix, through their RPATH.
get_filename_component(private_lib "${PREFIX}/lib/tasmira/libbmp2jpg.so.1" REALPATH)
foreach(program tasmira bmp2jpg)
  execute_process(COMMAND ldd "${PREFIX}/bin/${program}" OUTPUT_VARIABLE deps
                  RESULT_VARIABLE rc)
  if(deps MATCHES "libbmp2jpg\\.so\\.1 => not found")
    fail("bin/${program} cannot find the converter library")
    continue()
  elseif(NOT deps MATCHES "libbmp2jpg\\.so\\.1 => ([^ ]+)")
    fail("bin/${program} does not link the converter library:\n${deps}")
    continue()
  endif()
  get_filename_component(found "${CMAKE_MATCH_1}" REALPATH)
  if(NOT found STREQUAL private_lib)
    fail("bin/${program} loads the converter library from ${CMAKE_MATCH_1}, not from the prefix")
  endif()
endforeach()

# The sound, in the data folder that the program looks in: ../share/tasmira.
set(sound "${PREFIX}/share/tasmira/son")
if(NOT EXISTS "${sound}")
  fail("share/tasmira/son is missing")
else()
  file(READ "${sound}" riff LIMIT 4 HEX)
  if(NOT riff STREQUAL "52494646")  # "RIFF"
    fail("share/tasmira/son is not a WAV file")
  endif()
endif()

# The launcher.
set(desktop "${PREFIX}/share/applications/${APP_ID}.desktop")
if(NOT EXISTS "${desktop}")
  fail("share/applications/${APP_ID}.desktop is missing")
else()
  file(STRINGS "${desktop}" lines)
  # "Open with Tasmira": the launcher takes one file and offers itself for
  # every kind of photo the program reads.
  foreach(line "Exec=tasmira %f" "Icon=tasmira")
    if(NOT line IN_LIST lines)
      fail("the launcher has no line ${line}")
    endif()
  endforeach()
  # The lines that hold ";" lists, read from the whole text: file(STRINGS)
  # would cut them at each ";".
  file(READ "${desktop}" launcher)
  if(NOT launcher MATCHES "\nCategories=Graphics;Photography;\n")
    fail("the launcher has no line Categories=Graphics;Photography;")
  endif()
  if(NOT launcher MATCHES "\nMimeType=([^\n]*)\n")
    fail("the launcher has no MimeType= line")
  else()
    set(types "${CMAKE_MATCH_1}")  # "a;b;" is a CMake list as it stands
    foreach(type image/bmp image/jpeg image/gif image/png image/webp image/heic image/heif image/avif)
      if(NOT type IN_LIST types)
        fail("the launcher's MimeType= does not list ${type}")
      endif()
    endforeach()
  endif()
endif()

# The icons, each PNG of the size its folder says.
foreach(size 16 22 24 32 48 64 128 256)
  set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/tasmira.png")
  if(NOT EXISTS "${icon}")
    fail("icon ${size}x${size} is missing")
    continue()
  endif()
  # PNG signature, IHDR length and name, then width and height, big-endian.
  file(READ "${icon}" head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 16 signature)
  string(SUBSTRING "${head}" 32 8 width_hex)
  string(SUBSTRING "${head}" 40 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    fail("icon ${size}x${size} is not a ${size} x ${size} PNG (${width} x ${height})")
  endif()
endforeach()
set(svg "${PREFIX}/share/icons/hicolor/scalable/apps/tasmira.svg")
if(NOT EXISTS "${svg}")
  fail("the scalable icon is missing")
endif()

# The metadata.
set(metainfo "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml")
if(NOT EXISTS "${metainfo}")
  fail("share/metainfo/${APP_ID}.metainfo.xml is missing")
endif()

# The manual pages, each a roff page of its program.
foreach(program tasmira bmp2jpg)
  set(page "${PREFIX}/share/man/man1/${program}.1")
  if(NOT EXISTS "${page}")
    fail("share/man/man1/${program}.1 is missing")
    continue()
  endif()
  file(STRINGS "${page}" heading REGEX "^\\.TH ")
  string(TOUPPER "${program}" upper)
  if(NOT heading MATCHES "^\\.TH ${upper} 1 ")
    fail("share/man/man1/${program}.1 is not the manual page of ${program} (${heading})")
  endif()
endforeach()

# The desktop's own validators.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE AND EXISTS "${desktop}")
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} "${desktop}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    fail("desktop-file-validate:\n${out}")
  else()
    message(STATUS "desktop-file-validate: valid")
  endif()
else()
  message(STATUS "SKIPPED desktop-file-validate: not installed (package desktop-file-utils)")
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI AND EXISTS "${metainfo}")
  # Without the network: the web addresses are the web site's business.
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic "${metainfo}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    fail("appstreamcli validate:\n${out}")
  else()
    message(STATUS "appstreamcli validate: ${out}")
  endif()
else()
  message(STATUS "SKIPPED appstreamcli validate: not installed (package appstream)")
endif()

if(failures)
  list(LENGTH failures n)
  message(FATAL_ERROR "${n} problem(s) in the installed tree ${PREFIX}")
endif()
message(STATUS "installed tree ${PREFIX}: as expected")
