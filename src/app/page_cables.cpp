// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the web page's page_cables.js from the browser build's cable
// table: each row's name and its button's label, in the table's order,
// which is also the place the page's cable event names (the program reads
// the same table). Built with the page and run under node at build time.
//
//   gds_page_cables OUT.js
#include <cstdio>
#include <fstream>
#include <string>

#include "cable/cables.h"

namespace {

// A JavaScript string literal.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gds_page_cables OUT.js\n");
    return 2;
  }
  std::string rows;
  for (const gds::CableType& type : gds::CableTypes()) {
    if (type.page_label == nullptr) {
      std::fprintf(stderr, "gds_page_cables: the row %s has no page_label\n", type.name);
      return 1;
    }
    if (!rows.empty()) rows += ", ";
    rows += "[" + Quoted(type.name) + ", " + Quoted(type.page_label) + "]";
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "// SPDX-License-Identifier: GPL-3.0-or-later\n"
         "// Made by the build from the cable table's rows (src/cable, each row's\n"
         "// page_label): the page's cables as [name, label], in the place its cable\n"
         "// event names. Change them there.\n"
         "'use strict';\n"
         "self.GdsPageCables = Object.freeze([" << rows << "]);\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "gds_page_cables: %s cannot be written\n", argv[1]);
    return 1;
  }
  return 0;
}
