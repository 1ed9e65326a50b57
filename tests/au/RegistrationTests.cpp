// The generated registration data: each unit's Info.plist parses as a property list and
// registers an effect under the entry point the exported-symbols list names and the unit
// really exports, with the version and codes the unit reports.
#include "Ferrovox.h"
#include "FerrovoxComponentInfo.h"
#include "FerrovoxMono.h"
#include "FerrovoxMonoComponentInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A small reader for XML property lists: dict, array, string, integer, true and false.
struct Node {
    std::string kind; // "dict", "array", "string", "integer", "true", "false"
    std::string text;
    std::map<std::string, Node> dict;
    std::vector<Node> array;
};

class PlistReader {
  public:
    explicit PlistReader(std::string xml) : s_(std::move(xml)) {}

    bool Read(Node& root) {
        if (s_.rfind("<?xml", 0) != 0)
            return Fail("no XML declaration");
        const auto start = s_.find("<plist version=\"1.0\">");
        if (start == std::string::npos)
            return Fail("no plist element");
        at_ = start + 21;
        if (!Value(root))
            return false;
        Skip();
        if (!Expect("</plist>"))
            return false;
        Skip();
        return at_ == s_.size() || Fail("text after the plist");
    }
    std::string error;

  private:
    bool Fail(const std::string& what) {
        if (error.empty())
            error = what + " at " + std::to_string(at_);
        return false;
    }
    void Skip() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])))
            ++at_;
    }
    bool Expect(const std::string& tag) {
        Skip();
        if (s_.compare(at_, tag.size(), tag) != 0)
            return Fail("expected " + tag);
        at_ += tag.size();
        return true;
    }
    bool Text(const std::string& close, std::string& out) {
        const auto end = s_.find(close, at_);
        if (end == std::string::npos)
            return Fail("unterminated " + close);
        out = s_.substr(at_, end - at_);
        if (out.find('<') != std::string::npos)
            return Fail("markup inside " + close);
        at_ = end + close.size();
        return true;
    }
    bool Value(Node& n) {
        Skip();
        for (const char* simple : {"<true/>", "<false/>"})
            if (s_.compare(at_, std::strlen(simple), simple) == 0) {
                n.kind = simple[1] == 't' ? "true" : "false";
                at_ += std::strlen(simple);
                return true;
            }
        if (s_.compare(at_, 8, "<string>") == 0) {
            at_ += 8;
            n.kind = "string";
            return Text("</string>", n.text);
        }
        if (s_.compare(at_, 9, "<integer>") == 0) {
            at_ += 9;
            n.kind = "integer";
            if (!Text("</integer>", n.text))
                return false;
            return (!n.text.empty() && n.text.find_first_not_of("-0123456789") == std::string::npos) ||
                   Fail("bad integer");
        }
        if (s_.compare(at_, 7, "<array>") == 0) {
            at_ += 7;
            n.kind = "array";
            for (;;) {
                Skip();
                if (s_.compare(at_, 8, "</array>") == 0) {
                    at_ += 8;
                    return true;
                }
                Node item;
                if (!Value(item))
                    return false;
                n.array.push_back(std::move(item));
            }
        }
        if (s_.compare(at_, 6, "<dict>") == 0) {
            at_ += 6;
            n.kind = "dict";
            for (;;) {
                Skip();
                if (s_.compare(at_, 7, "</dict>") == 0) {
                    at_ += 7;
                    return true;
                }
                std::string key;
                if (!Expect("<key>") || !Text("</key>", key))
                    return false;
                if (n.dict.count(key))
                    return Fail("duplicate key " + key);
                if (!Value(n.dict[key]))
                    return false;
            }
        }
        return Fail("unknown element");
    }

    std::string s_;
    std::size_t at_ = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Code(OSType c) {
    return {static_cast<char>(c >> 24), static_cast<char>(c >> 16), static_cast<char>(c >> 8),
            static_cast<char>(c)};
}

struct UnitRegistration {
    const char* plist;
    const char* exports;
    const char* bundleName;
    const char* entryName;
    ComponentEntryProc entry;
    OSType subtype;
    OSType manufacturer;
};

const UnitRegistration kUnits[] = {
    {FERROVOX_AU_FERROVOX_PLIST, FERROVOX_AU_FERROVOX_EXPORTS, "Ferrovox", "FerrovoxEntry", FerrovoxEntry,
     kFerrovoxComponentSubType, kFerrovoxComponentManufacturer},
    {FERROVOX_AU_FERROVOXMONO_PLIST, FERROVOX_AU_FERROVOXMONO_EXPORTS, "FerrovoxMono", "FerrovoxMonoEntry",
     FerrovoxMonoEntry, kFerrovoxMonoComponentSubType, kFerrovoxMonoComponentManufacturer},
};

TEST(Registration, InfoPlistDescribesEachUnit) {
    std::set<std::string> subtypes;
    for (const auto& u : kUnits) {
        SCOPED_TRACE(u.bundleName);
        Node root;
        PlistReader reader(ReadFile(u.plist));
        ASSERT_TRUE(reader.Read(root)) << reader.error;
        ASSERT_EQ(root.kind, "dict");
        EXPECT_EQ(root.dict["CFBundleExecutable"].text, u.bundleName);
        EXPECT_EQ(root.dict["CFBundlePackageType"].text, "BNDL");
        EXPECT_EQ(root.dict["CFBundleVersion"].text, "1.0.0");
        ASSERT_EQ(root.dict["AudioComponents"].kind, "array");
        ASSERT_EQ(root.dict["AudioComponents"].array.size(), 1u);
        auto& c = root.dict["AudioComponents"].array[0].dict;
        EXPECT_EQ(c["type"].text, "aufx");
        EXPECT_EQ(c["subtype"].text, Code(u.subtype));
        EXPECT_EQ(c["manufacturer"].text, Code(u.manufacturer));
        EXPECT_EQ(c["subtype"].text.size(), 4u);
        EXPECT_EQ(c["manufacturer"].text.size(), 4u);
        EXPECT_EQ(c["name"].text, std::string("Ferrovox: ") + u.bundleName);
        EXPECT_EQ(c["version"].kind, "integer");
        EXPECT_EQ(c["version"].text, "65536");
        EXPECT_EQ(c["factoryFunction"].text, u.entryName);
        subtypes.insert(c["subtype"].text);

        // The exported-symbols list names exactly that entry, with the C symbol prefix.
        EXPECT_EQ(ReadFile(u.exports), std::string("_") + u.entryName + "\n");

        // The entry really opens the unit, which reports the registered version.
        AudioComponentInstance instance = nullptr;
        const AudioComponentDescription d{kAudioUnitType_Effect, u.subtype, u.manufacturer, 0, 0};
        ASSERT_EQ(OpenAComponent(u.entry, d, &instance), noErr);
        ComponentParameters p;
        p.what = kComponentVersionSelect;
        EXPECT_EQ(std::to_string(u.entry(&p, GetComponentInstanceStorage(instance))), c["version"].text);
        EXPECT_EQ(CloseComponent(instance), noErr);
    }
    EXPECT_EQ(subtypes.size(), 2u) << "the units need distinct subtypes";
}

TEST(Registration, ReaderRejectsBrokenLists) {
    const char* head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (const char* body :
         {"<dict><key>a</key></dict></plist>", "<dict><key>a</key><string>x</dict></plist>",
          "<dict><key>a</key><integer>1x</integer></dict></plist>",
          "<dict><key>a</key><true/><key>a</key><true/></dict></plist>", "<dict></dict>"}) {
        Node root;
        PlistReader reader(std::string(head) + body);
        EXPECT_FALSE(reader.Read(root)) << body;
    }
}

} // namespace
