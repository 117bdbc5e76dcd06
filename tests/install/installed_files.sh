#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files an install puts under its prefix, one a line, relative to it:
# what install_test.sh checks after cmake --install, and the package check
# (tools/check-deb.sh) under the package's /usr.
#
#   installed_files.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"

cat <<'LIST'
bin/gdsedit
bin/gdsprog
share/applications/gdsedit.desktop
share/mime/packages/gdsedit.xml
share/metainfo/org.example.gdsedit.metainfo.xml
share/icons/hicolor/48x48/apps/gdsedit.png
share/icons/hicolor/128x128/apps/gdsedit.png
share/icons/hicolor/256x256/apps/gdsedit.png
share/icons/hicolor/scalable/apps/gdsedit.svg
share/libsigrokdecode/decoders/gds_isp/__init__.py
share/libsigrokdecode/decoders/gds_isp/pd.py
LIST
for rules in "$source_dir"/contrib/udev/*.rules; do
  [ -e "$rules" ] && echo "lib/udev/rules.d/$(basename "$rules")"
done
for example in "$source_dir"/examples/*.GDS "$source_dir"/examples/*.txt; do
  [ -e "$example" ] && echo "share/gdsedit/examples/$(basename "$example")"
done
for page in "$source_dir"/docs/*.1; do
  [ -e "$page" ] && echo "share/man/man1/$(basename "$page")"
done
exit 0
