/*
 * Pairs character codes with entity names; 10 is the line feed.
 */
#include "nlibrary/core/xmlentities.h"

const NXmlEntityPair NXmlDefaultEntities[NXmlDefaultEntityCount] = {
    {38, "amp"}, {60, "lt"}, {62, "gt"}, {39, "apos"}, {34, "quot"}, {10, "#10"},
};
