// NXmlArchive: the context of the library's persistence convention, in which
// one function per record type both loads and saves the record from or to
// the attributes of an item, so that one list of keys serves both ways:
//
//   void Point::Serialize(NXmlArchive& archive) {
//       if (archive.saving)
//           archive.item->SetAttributeDouble("X"_ns, x);
//       else if (archive.item->HasAttribute("X"_ns))
//           x = NXmlTextToDouble(archive.GetCachedAttribute());
//   }
//
// When loading, a key that the item lacks leaves its field as it was. The
// archive does not own its item, which must outlive it.
#pragma once

#include "nlibrary/core/string.h"
#include "nlibrary/xml/xmlitem.h"

struct NXmlArchive {
    // True when the record is written into the item, false when read from it.
    bool saving = false;
    NXmlItem* item = nullptr;

    // The value that the item's last successful HasAttribute found (see
    // NXmlItem::GetCachedAttribute). Without an item throws "XML archive has
    // no item." (code 0).
    NString GetCachedAttribute() const;
};
