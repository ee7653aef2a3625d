/*
 * Hands the item's cached attribute to the caller, or throws when item is null.
 */
#include "nlibrary/xml/xmlarchive.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/translation.h"

NString NXmlArchive::GetCachedAttribute() const {
    if (!item)
        throw NException(tr("XML archive has no item."_ns), 0);
    return item->GetCachedAttribute();
}
