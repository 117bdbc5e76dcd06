# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the page's sw.js from sw.js.in once the page is built: the list of
# the page's files, and a version that is the hash of all of them, so that
# any change to any file makes a new set.
#   cmake -DPAGE_DIR=... -DTEMPLATE=... -DFILES=a,b,c -P make_service_worker.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(hashes "")
set(quoted "'./'")
foreach(file IN LISTS FILES)
  file(SHA256 "${PAGE_DIR}/${file}" hash)
  string(APPEND hashes "${file} ${hash}\n")
  string(APPEND quoted ", '${file}'")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 GDS_PAGE_VERSION)
set(GDS_PAGE_FILES "${quoted}")
configure_file("${TEMPLATE}" "${PAGE_DIR}/sw.js" @ONLY)
