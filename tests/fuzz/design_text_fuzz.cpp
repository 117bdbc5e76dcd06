// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a design's text form: the reader never fails other
// than with a line and a message, and whatever it reads writes out as text
// that reads back as the same design, holding the same image.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/design_diff.h"
#include "core/design_file.h"
#include "core/design_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gds;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Design design;
  ClearDesign(design);
  const Design before = design;
  if (const std::optional<DesignTextError> error = ParseDesignText(text, design)) {
    fuzz::Require(error->line >= 0 && !error->message.empty(), "an error names a line and what was expected");
    fuzz::Require(test::SameActiveEntries(design, before), "a text that cannot be read leaves the design");
    return 0;
  }
  fuzz::RequireDesignInvariants(design);
  Design again;
  ClearDesign(again);
  fuzz::Require(!ParseDesignText(FormatDesignText(design), again), "the text written reads back");
  fuzz::Require(CompareDesigns(design, again, Compared::AsStored).Same(), "and shows no difference");
  fuzz::Require(EncodeDesign(design) == EncodeDesign(again), "and holds the same image");
  return 0;
}
