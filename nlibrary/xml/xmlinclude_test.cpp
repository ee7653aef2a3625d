/*
 * Exercises the loading of XML files with include directives, from plain expansion to the limits
 * on nesting, total size and file location. Each test writes small files into a temporary folder
 * through the fixture, loads one of them and compares a one-line dump of the resulting tree, or
 * the code and message of the exception. The dump also checks the links between items, so a tree
 * with the right text but wrong parents, depths or siblings fails as well.
 */
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/xml/xmlitem.h"
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

// name(attr=value,...)[children] with values quoted.
std::string Dump(const NXmlItem& item) {
    std::string out = item.GetName().ToUtf8();
    if (!item.GetValue().IsEmpty())
        out += "'" + item.GetValue().ToUtf8() + "'";
    if (item.GetAttributeCount() > 0) {
        out += "(";
        for (int32_t i = 0; i < item.GetAttributeCount(); ++i) {
            // Attributes are printed in their stored order. An include sorts the merged pairs by
            // name, so the expected texts list them alphabetically, with src among them.
            const NStringPair& pair = item.GetAttributeAt(i);
            out += (i ? "," : "") + pair.name.ToUtf8() + "=" + pair.value.ToUtf8();
        }
        out += ")";
    }
    if (item.GetSubItemCount() > 0) {
        out += "[";
        for (int32_t i = 0; i < item.GetSubItemCount(); ++i) {
            const NXmlItem* sub = item.GetSubItem(i);
            // These run for every item below the dumped one, so each comparison of a dump also
            // covers the relinking done after an include is merged.
            EXPECT_EQ(sub->GetParent(), &item);
            EXPECT_EQ(sub->GetDepth(), item.GetDepth() + 1);
            EXPECT_EQ(sub->GetNextSibling(),
                      i + 1 < item.GetSubItemCount() ? item.GetSubItem(i + 1) : nullptr);
            out += (i ? " " : "") + Dump(*sub);
        }
        out += "]";
    }
    return out;
}

// Writes the fixture files and loads them back. GoogleTest builds a new fixture object for each
// test, so files of one test are not seen through the dir of another.
class XmlIncludeTest : public ::testing::Test {
protected:
    // Apostrophes stand for quotation marks, which keeps the fixtures readable.
    void Write(const std::string& name, std::string text) {
        for (char& c : text)
            if (c == '\'')
                c = '"';
        std::filesystem::path path = std::filesystem::path(dir.path()) / name;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a load opens it. Binary mode keeps line ends as written.
        std::ofstream(path, std::ios::binary) << text;
    }
    NString Path(const std::string& name) { return NString::FromUtf8(dir.path() + "/" + name); }
    std::string Load(const std::string& name) {
        NXmlItem item;
        item.LoadWithIncludesFromFile(Path(name));
        return Dump(item);
    }

    TempDir dir;
};

} // namespace

// Covers a nested include, parameters in both forms and the merging of the directive's own
// content. Placeholders match in either case, and the underscored form inserts the lowered value:
// "{{color}}" gives Red and "{{_COLOR_}}" gives red.
TEST_F(XmlIncludeTest, ExpandsNestedIncludesWithParameters) {
    Write("a.xml", "<doc><INCLUDEXML src='sub/b.xml' own='1'>"
                   "<INCLUDEXMLPARAM name='Color' value='Red'/><mine/></INCLUDEXML>"
                   "<after/></doc>");
    Write("sub/b.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<b shade='{{color}}' low='{{_COLOR_}}'><x>{{Color}} \xc3\xa9</x>"
                       "<IncludeXml src='c.xml'/></b>");
    Write("sub/c.xml", "<c from='sub'><y/></c>");
    // A decoy: the directive inside sub/b.xml must find sub/c.xml, because a nested include is
    // resolved against the folder of the file that holds it.
    Write("c.xml", "<c from='top'/>");
    // The included sub-items x and c come before the directive's own mine, and the parameter
    // element is gone. The directive's own and src attributes survive next to those of b.
    EXPECT_EQ(Load("a.xml"), "doc[b(low=red,own=1,shade=Red,src=sub/b.xml)"
                             "[x'Red \xc3\xa9' c(from=sub,src=c.xml)[y] mine] after]");
}

// Here the loaded item is itself the directive, and the base folder is passed in since a stream
// has no path.
TEST_F(XmlIncludeTest, RootDirectiveBecomesTheIncludedDocument) {
    Write("inc/part.xml", "<part a='{{v}}'/>");
    NMemoryStream stream;
    std::string text = "<INCLUDEXML src=\"part.xml\"><INCLUDEXMLPARAM name=\"v\" "
                       "value=\"{{v}}!\"/></INCLUDEXML>";
    stream.Write(text.data(), static_cast<int32_t>(text.size()));
    // Writing leaves the position at the end, so the load needs it back at the start.
    stream.Seek(0, 0);
    NXmlItem item;
    item.LoadWithIncludes(stream, Path("inc"));
    // The value holds its own placeholder and is inserted once.
    EXPECT_EQ(Dump(item), "part(a={{v}}!,src=part.xml)");
}

TEST_F(XmlIncludeTest, MissingAttributesAndBadNames) {
    // The included file is read before the parameters are looked at, so p.xml must exist for the
    // cases with a missing name or value to get that far.
    Write("in/p.xml", "<p/>");
    // Makes the folder x, which the name "x/../p.xml" below passes through.
    Write("in/x/q.xml", "<q/>");
    struct Case {
        const char* document;
        const char* message;
        uint32_t code;
    } cases[] = {
        {"<d><INCLUDEXML/></d>", "Could not find required attribute (src).", 0},
        {"<d><INCLUDEXML src='p.xml'><INCLUDEXMLPARAM value='1'/></INCLUDEXML></d>",
         "Could not find required attribute (name).", 0},
        {"<d><INCLUDEXML src='p.xml'><INCLUDEXMLPARAM name='n'/></INCLUDEXML></d>",
         "Could not find required attribute (value).", 0},
        {"<d><INCLUDEXML src='../p.xml'/></d>",
         "Included file \"../p.xml\" lies outside the folder of the including document.", 256},
        {"<d><INCLUDEXML src='x/../..\\p.xml'/></d>",
         "Included file \"x/../..\\p.xml\" lies outside the folder of the including document.",
         256},
    };
    // The last case counts folder depth over both separators: x gives 1, the first ".." 0 and the
    // second -1, which is refused.
    for (const Case& c : cases) {
        Write("in/d.xml", c.document);
        NXmlItem item;
        EXPECT_NEXCEPTION(item.LoadWithIncludesFromFile(Path("in/d.xml")), c.message, c.code);
    }
    // ".." that stays inside the folder, and a leading "/", are fine.
    Write("in/d.xml", "<d><INCLUDEXML src='x/../p.xml'/><INCLUDEXML src='/p.xml'/></d>");
    // The depth for "x/../p.xml" goes 1, 0, 1 and never below zero. The src attribute keeps its
    // original spelling; only the path that is opened loses the leading "/".
    EXPECT_EQ(Load("in/d.xml"), "d[p(src=x/../p.xml) p(src=/p.xml)]");
}

TEST_F(XmlIncludeTest, FailuresKeepWhatWasExpanded) {
    Write("ok.xml", "<ok/>");
    Write("bad.xml", "<bad");
    Write("d.xml", "<d><INCLUDEXML src='ok.xml'/><INCLUDEXML src='missing.xml'/></d>");
    NXmlItem item;
    try {
        item.LoadWithIncludesFromFile(Path("d.xml"));
        ADD_FAILURE() << "no exception";
    } catch (const NException& e) {
        EXPECT_EQ(e.code, 257u);
    }
    // The missing file is reported before the second directive is touched, so it stands unchanged
    // beside the finished first one.
    EXPECT_EQ(Dump(item), "d[ok(src=ok.xml) INCLUDEXML(src=missing.xml)]");

    Write("d.xml", "<d><INCLUDEXML src='bad.xml'/></d>");
    try {
        item.LoadWithIncludesFromFile(Path("d.xml"));
        ADD_FAILURE() << "no exception";
    } catch (const NException& e) {
        EXPECT_EQ(e.code, 256u);
        // A find result of 0 means that the message begins with this text; the detail after it is
        // left open.
        EXPECT_EQ(e.message.Find("Invalid file contents. "_ns), 0);
    }
}

// The outer file is not counted, so 32 includes are entered and the 33rd throws. Unwinding then
// brings the counter back to 0, which the second load relies on.
TEST_F(XmlIncludeTest, SelfInclusionStopsAtTheNestingLimit) {
    Write("loop/self.xml", "<s><INCLUDEXML src='self.xml'/></s>");
    NXmlItem item;
    std::string path = dir.path() + "/loop/self.xml";
    EXPECT_NEXCEPTION(item.LoadWithIncludesFromFile(Path("loop/self.xml")),
                      "Included files are nested more than 32 levels deep (" + path + ").", 256);
    // The limit counts nesting, not includes: the next load starts afresh.
    Write("loop/ok.xml", "<s><INCLUDEXML src='p.xml'/><INCLUDEXML src='p.xml'/></s>");
    Write("loop/p.xml", "<p/>");
    EXPECT_EQ(Load("loop/ok.xml"), "s[p(src=p.xml) p(src=p.xml)]");
}

TEST_F(XmlIncludeTest, ValuesAreInsertedOnceWhateverTheirOrder) {
    // Each value holds a placeholder of its own and of the other parameter.
    Write("v/part.xml", "<part a='{{N}}' b='{{_n_}}' c='{{M}}'/>");
    Write("v/d.xml", "<INCLUDEXML src='part.xml'>"
                     "<INCLUDEXMLPARAM name='N' value='X{{_N_}}{{M}}'/>"
                     "<INCLUDEXMLPARAM name='M' value='{{N}}Y'/></INCLUDEXML>");
    // Replacing one parameter after another would expand the inserted "{{M}}" and "{{N}}" again.
    // One pass leaves them as text, and b shows the lowered value with its placeholders lowered
    // too.
    EXPECT_EQ(Load("v/d.xml"), "part(a=X{{_N_}}{{M}},b=x{{_n_}}{{m}},c={{N}}Y,src=part.xml)");
}

// Zero bytes, a lone comment and mere blanks must each end in an exception instead of a directive
// replaced by a nameless item.
TEST_F(XmlIncludeTest, AnIncludeWithoutAnElementThrows) {
    Write("e/empty.xml", "");
    Write("e/comment.xml", "<!-- nothing -->");
    Write("e/blank.xml", "  \n\n ");
    for (const char* name : {"empty.xml", "comment.xml", "blank.xml"}) {
        Write("e/d.xml", std::string("<d><INCLUDEXML src='") + name + "'/></d>");
        NXmlItem item;
        EXPECT_NEXCEPTION(item.LoadWithIncludesFromFile(Path("e/d.xml")),
                          "The XML does not contain any elements.", 0);
    }
}

TEST_F(XmlIncludeTest, LinksAreConfinedByWhatTheyResolveTo) {
    NLIB_LINUX_ONLY("makes POSIX links");
    Write("secret.xml", "<secret/>");
    Write("l/inside.xml", "<inside/>");
    Write("l/sub/deep.xml", "<deep/>");
    std::filesystem::create_symlink(dir.path() + "/secret.xml", dir.path() + "/l/out.xml");
    std::filesystem::create_symlink(dir.path() + "/l/sub", dir.path() + "/l/subdir");
    // This link leads out of the folder without any ".." in the name, so the check of the name
    // passes and the resolved path has to decide.
    std::filesystem::create_symlink(dir.path(), dir.path() + "/l/up");
    std::filesystem::create_symlink("inside.xml", dir.path() + "/l/in.xml");
    for (const char* src : {"out.xml", "up/secret.xml"}) {
        Write("l/d.xml", std::string("<d><INCLUDEXML src='") + src + "'/></d>");
        NXmlItem item;
        EXPECT_NEXCEPTION(item.LoadWithIncludesFromFile(Path("l/d.xml")),
                          std::string("Included file \"") + src +
                              "\" lies outside the folder of the including document.",
                          256);
    }
    // Links whose targets lie inside the folder are followed.
    Write("l/d.xml", "<d><INCLUDEXML src='in.xml'/><INCLUDEXML src='subdir/deep.xml'/>"
                     "<INCLUDEXML src='up/l/inside.xml'/></d>");
    // The last name leaves the folder through up and comes back into it; what counts is where the
    // resolved path ends.
    EXPECT_EQ(Load("l/d.xml"),
              "d[inside(src=in.xml) deep(src=subdir/deep.xml) inside(src=up/l/inside.xml)]");
}

// A name from the document that is no regular file (a FIFO without a
// writer, a folder) is refused at once as a file that cannot be opened.
TEST_F(XmlIncludeTest, OnlyRegularFilesAreIncluded) {
    NLIB_LINUX_ONLY("makes a POSIX FIFO");
    std::filesystem::create_directories(dir.path() + "/s/folder.xml");
    // Stops the test on failure, since a FIFO that was not made would give the same code 257 as
    // any missing file and the case would pass for nothing.
    ASSERT_EQ(::mkfifo((dir.path() + "/s/fifo.xml").c_str(), 0600), 0);
    for (const char* src : {"fifo.xml", "folder.xml"}) {
        Write("s/d.xml", std::string("<d><INCLUDEXML src='") + src + "'/></d>");
        NXmlItem item;
        try {
            item.LoadWithIncludesFromFile(Path("s/d.xml"));
            ADD_FAILURE() << src << " was included";
        } catch (const NException& e) {
            EXPECT_EQ(e.code, 257u) << src;
        }
    }
}

TEST_F(XmlIncludeTest, FanOutIsBounded) {
    // Each file includes the next twice: 2^n copies of the last one. The
    // blank padding makes the bound reached after a few hundred reads.
    const int levels = 24;
    // Each padded file is a little over 64 KiB and the budget is 16 MiB, so the 256th padded read
    // exceeds it. The chain is 23 includes deep, under the limit of 32, so the byte count is what
    // stops it.
    std::string padding(64 << 10, ' ');
    for (int i = 0; i < levels; ++i) {
        std::string next = "f" + std::to_string(i + 1) + ".xml";
        Write("fan/f" + std::to_string(i) + ".xml",
              i + 1 < levels ? "<f>" + padding + "<INCLUDEXML src='" + next +
                                   "'/><INCLUDEXML src='" + next + "'/></f>"
                             : std::string("<f/>"));
    }
    NXmlItem item;
    try {
        item.LoadWithIncludesFromFile(Path("fan/f0.xml"));
        ADD_FAILURE() << "no exception";
    } catch (const NException& e) {
        EXPECT_EQ(e.code, 256u);
        EXPECT_EQ(e.message.ToUtf8().rfind(
                      "Included files add more than 16777216 bytes to the document (", 0),
                  0u)
            << e.message.ToUtf8();
    }
    // A document of its own starts with the whole budget again.
    Write("fan/small.xml", "<s><INCLUDEXML src='f23.xml'/></s>");
    // f23.xml has just 4 bytes, yet with the old count carried over even these would exceed the
    // budget. It passes because an outermost load sets the count to zero.
    EXPECT_EQ(Load("fan/small.xml"), "s[f(src=f23.xml)]");
}
