#include "nlibrary/core/translation.h"

NString tr(const NString& text, const NString&) {
    return text;
}
