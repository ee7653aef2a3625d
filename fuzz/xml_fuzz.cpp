// Fuzzes the XML parser and the resource library reader, both of which read
// outside input (settings files, the ".nrf" file loaded at every start). The
// first byte picks the target; the rest is its input. Bad input may throw
// NException, never crash, hang or read outside its buffer; whatever loads
// saves, indented and compact, to a document that loads back to the same tree.
#include "nlibrary/app/resourcelibrary.h"
#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool SameText(const NString& a, const NString& b) {
    if (a.Length() != b.Length())
        return false;
    for (int32_t i = 0; i < a.Length(); ++i)
        if (a.CharAt(i) != b.CharAt(i))
            return false;
    return true;
}

// Whether the trees hold the same names, values, attributes (in order) and
// sub-items, exactly.
bool SameTree(const NXmlItem& a, const NXmlItem& b) {
    std::vector<std::pair<const NXmlItem*, const NXmlItem*>> pending{{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!SameText(x->GetName(), y->GetName()) || !SameText(x->GetValue(), y->GetValue()) ||
            x->GetAttributeCount() != y->GetAttributeCount() ||
            x->GetSubItemCount() != y->GetSubItemCount())
            return false;
        for (int32_t i = 0; i < x->GetAttributeCount(); ++i)
            if (!SameText(x->GetAttributeAt(i).name, y->GetAttributeAt(i).name) ||
                !SameText(x->GetAttributeAt(i).value, y->GetAttributeAt(i).value))
                return false;
        for (int32_t i = 0; i < x->GetSubItemCount(); ++i)
            pending.emplace_back(x->GetSubItem(i), y->GetSubItem(i));
    }
    return true;
}

// A text that UTF-8 cannot carry back: the UTF-8 decoder passes encoded
// surrogates through and the writer drops those that stand alone; the decoder
// drops U+FEFF, which the UTF-16 codec of a declaration may have produced.
bool HasUnwritable(const NString& text) {
    for (int32_t i = 0; i < text.Length(); ++i) {
        char16_t c = text.CharAt(i);
        if (c == 0xFEFF)
            return true;
        if (c >= 0xD800 && c <= 0xDBFF && text.CharAt(i + 1) >= 0xDC00 &&
            text.CharAt(i + 1) <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

bool Writable(const NXmlItem& root) {
    std::vector<const NXmlItem*> pending{&root};
    while (!pending.empty()) {
        const NXmlItem* item = pending.back();
        pending.pop_back();
        if (HasUnwritable(item->GetName()) || HasUnwritable(item->GetValue()))
            return false;
        for (int32_t i = 0; i < item->GetAttributeCount(); ++i)
            if (HasUnwritable(item->GetAttributeAt(i).name) ||
                HasUnwritable(item->GetAttributeAt(i).value))
                return false;
        for (int32_t i = 0; i < item->GetSubItemCount(); ++i)
            pending.push_back(item->GetSubItem(i));
    }
    return true;
}

void FuzzXml(const uint8_t* data, int32_t size, bool compressed) {
    NMemoryStream in;
    in.Attach(data, size);
    NXmlItem item("start"_ns);
    try {
        if (compressed)
            item.LoadCompressed(in);
        else
            item.LoadFromStream(in);
    } catch (const NException&) {
        // What was read before the failure stays, and must still be writable.
    }
    // Every name in a loaded tree is non-empty, so saving cannot fail; both
    // forms load back to the very same tree.
    for (bool compact : {true, false}) {
        NMemoryStream saved;
        try {
            item.SaveToStream(saved, compact, "utf-8"_ns);
        } catch (const NException&) {
            Check(false);
        }
        if (!Writable(item))
            continue;
        saved.Seek(0, 0);
        NXmlItem again;
        try {
            again.LoadFromStream(saved);
        } catch (const NException&) {
            Check(false);
        }
        Check(SameTree(item, again));
    }
}

void FuzzResourceLibrary(const uint8_t* data, int32_t size) {
    NMemoryStream in;
    in.Attach(data, size);
    NResourceLibrary library;
    try {
        library.LoadInPlace(in);
    } catch (const NException&) {
    }
    for (int32_t i = 0; i < library.GetEntryCount(); ++i) {
        NMemoryStream& stream = library.GetEntry(i)->stream;
        uint8_t byte;
        int64_t total = 0;
        while (stream.Read(&byte, 1) == 1)
            total += byte; // every byte inside the input
        Check(total >= 0);
    }
    in.Seek(0, 0);
    try {
        library.Load(in);
    } catch (const NException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    auto rest = static_cast<int32_t>(size - 1);
    switch (data[0] % 3) {
    case 0:
        FuzzXml(data + 1, rest, false);
        break;
    case 1:
        FuzzXml(data + 1, rest, true);
        break;
    default:
        FuzzResourceLibrary(data + 1, rest);
        break;
    }
    return 0;
}
