// Writes through a console stream, for the console stream's test.
#include "nlibrary/core/string.h"
#include "nlibrary/streams/filestream.h"

int main() {
    NConsoleStream console;
    console.WriteLine(NString::FromUtf8("h\xC3\xA9llo"));
    console.WriteString("bytes"_ns);
    console.Write("\xE2\x82\xAC\n", 4);
    console.Flush();
    return 0;
}
