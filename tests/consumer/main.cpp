// Uses the installed library as another project would: formats a text, writes
// an XML file and reads it back, and compresses a stream and expands it again.
// Prints "consumer: ok" and exits 0 when everything came back as it went in.
#include "nlibrary/core/format.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"

#include <cstdio>
#include <cstring>
#include <string>

static int Fail(const char* what) {
    std::fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2)
        return Fail("usage: consumer FOLDER");
    try {
        NString text = NFormat("{0} of {1}"_ns).Arg(int64_t{3}).Arg("seven").GetText();
        if (text.ToUtf8() != "3 of seven")
            return Fail("format");

        NString path = NString::FromUtf8(argv[1]) + "/settings.xml"_ns;
        NXmlItem settings("Settings"_ns);
        settings.SetAttribute("Text"_ns, text);
        settings.SaveToFile(path, false, "utf-8"_ns);
        NXmlItem loaded;
        loaded.LoadFromFile(path);
        if (loaded.GetAttributeOr("Text"_ns, NString()) != text)
            return Fail("xml");

        std::string plain(10000, 'a');
        NMemoryStream packed;
        NZlibStream deflate(&packed, true, 100);
        deflate.Write(plain.data(), static_cast<int32_t>(plain.size()));
        deflate.Finish();
        packed.Seek(0, 0);
        NZlibStream inflate(&packed, false, 0);
        std::string back(plain.size() + 1000, '\0');
        int32_t total = 0;
        for (int32_t n; (n = inflate.Read(back.data() + total, 1000)) > 0;)
            total += n;
        if (total != static_cast<int32_t>(plain.size()) ||
            std::memcmp(back.data(), plain.data(), plain.size()) != 0)
            return Fail("zlib");
    } catch (const NException& e) {
        std::fprintf(stderr, "consumer: %s\n", e.message.ToUtf8().c_str());
        return 1;
    }
    std::puts("consumer: ok");
    return 0;
}
