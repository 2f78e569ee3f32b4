# Writes the page's service worker (sw.js) from web/sw.js.in: the list of
# the page's files to cache, and a version that changes whenever any of
# them does. Run as a script after every build of the page:
#   cmake -DPAGE=<page folder> -DTEMPLATE=<sw.js.in> -P PageServiceWorker.cmake
file(GLOB_RECURSE files RELATIVE ${PAGE} ${PAGE}/*)
list(REMOVE_ITEM files sw.js)
list(SORT files)
set(hashes "")
set(KELVANDOR_PAGE_FILES "")
foreach(file ${files})
  file(SHA256 ${PAGE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  if(KELVANDOR_PAGE_FILES)
    string(APPEND KELVANDOR_PAGE_FILES ", ")
  endif()
  string(APPEND KELVANDOR_PAGE_FILES "'${file}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 KELVANDOR_PAGE_VERSION)
# configure_file leaves sw.js alone when nothing changed.
configure_file(${TEMPLATE} ${PAGE}/sw.js @ONLY)
