// DCMTK's own walk of a loaded file, every element made into its text, as the yardstick of our
// scan and tag listing.
#pragma once

#include <cstddef>
#include <optional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

namespace dcmtkbench {

// Answers the number of objects seen plus the length of every text made. An element with the
// `skip` tag is counted but its value is not made into text (the scan only notes pixel data's length).
inline std::size_t walk(DcmObject* container, std::optional<DcmTagKey> skip = std::nullopt) {
  std::size_t seen = 0;
  for (DcmObject* o = container->nextInContainer(nullptr); o; o = container->nextInContainer(o)) {
    ++seen;
    if (auto* el = dynamic_cast<DcmElement*>(o); el && !o->isLeaf()) {
      seen += walk(o, skip);
    } else if (el) {
      if (skip && el->getTag() == *skip) {
        seen += el->getLength();
        continue;
      }
      OFString value;
      el->getOFStringArray(value);
      seen += value.size();
    } else {
      seen += walk(o, skip);  // an item
    }
  }
  return seen;
}

}  // namespace dcmtkbench
