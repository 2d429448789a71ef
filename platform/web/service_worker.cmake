# Writes the page's service worker for one release of its files:
#
#   cmake -DTEMPLATE=platform/web/service-worker.js.in -DFOLDER=<dir> \
#         -DFILES=index.html,manifest.webmanifest,... -P platform/web/service_worker.cmake
#
# gives <dir>/service-worker.js, the template with the SHA-256 of each of
# FILES (names in <dir>) and the release's name, the SHA-256 of them all:
# any byte of any of them changed makes another worker.
foreach(var TEMPLATE FOLDER FILES)
  if(NOT ${var})
    message(FATAL_ERROR "service_worker.cmake: no ${var} given")
  endif()
endforeach()
string(REPLACE "," ";" FILES "${FILES}")
set(files "")
set(release "")
foreach(name IN LISTS FILES)
  file(SHA256 "${FOLDER}/${name}" hash)
  list(APPEND files "  '${name}': '${hash}',")
  string(APPEND release "${name} ${hash}\n")
endforeach()
list(JOIN files "\n" TWINDIAL_WEB_FILES)
string(SHA256 TWINDIAL_WEB_RELEASE "${release}")
configure_file("${TEMPLATE}" "${FOLDER}/service-worker.js" @ONLY NEWLINE_STYLE UNIX)
