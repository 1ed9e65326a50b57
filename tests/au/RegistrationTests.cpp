// The generated registration data: each unit's Info.plist parses as a property list and
// registers an effect with the unit's codes and version under a factoryFunction that the
// exported-symbols list exports and that the program really exports: found by name, as the
// macOS loader finds it in the bundle, it opens the unit the plist describes.
#include "UnitHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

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
    // Says which other field holds the value: text for strings and integers, dict or array for
    // containers, none for booleans. A default node has an empty kind, which is what looking up a
    // missing key through operator[] yields, so a missing plist entry shows up below as a failed
    // comparison.
    std::string kind; // "dict", "array", "string", "integer", "true", "false"
    std::string text;
    std::map<std::string, Node> dict;
    std::vector<Node> array;
};

// A recursive-descent parser over one string with a single cursor, at_. A parsing step moves the
// cursor past what it matched or returns false, and callers pass that false straight up, so
// nothing is parsed after the first failure.
class PlistReader {
  public:
    explicit PlistReader(std::string xml) : s_(std::move(xml)) {}

    // The declaration must start at the first byte. Whatever stands between it and the plist
    // element, such as a DOCTYPE, is skipped unread, while after the closing tag only whitespace
    // is accepted.
    bool Read(Node& root) {
        if (s_.rfind("<?xml", 0) != 0)
            return Fail("no XML declaration");
        const auto start = s_.find("<plist version=\"1.0\">");
        if (start == std::string::npos)
            return Fail("no plist element");
        // 21 is the length of the opening plist tag just found.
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
    // Returns false so that callers can fail and return in one statement. The first message is
    // kept, with the cursor's byte offset.
    bool Fail(const std::string& what) {
        if (error.empty())
            error = what + " at " + std::to_string(at_);
        return false;
    }
    void Skip() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_])))
            ++at_;
    }
    // At the end of the text the comparison sees an empty remainder and fails normally: the cursor
    // only moves past matched text, so it never exceeds the size.
    bool Expect(const std::string& tag) {
        Skip();
        if (s_.compare(at_, tag.size(), tag) != 0)
            return Fail("expected " + tag);
        at_ += tag.size();
        return true;
    }
    // Takes the raw characters up to the closing tag, with whitespace kept and entities left
    // undecoded. The check for '<' catches a missing closing tag, where the search would run on to
    // a later element's.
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
            // An empty array returns on the first pass. If the closing tag is missing, Value fails
            // at the end of the text, which ends the loop.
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
                // Has to come before n.dict[key] below, which creates the entry. A repeated key
                // would otherwise be parsed into the existing node, appending to its array for
                // instance.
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

// A file that cannot be opened reads as an empty string, which the reader then rejects for lacking
// an XML declaration.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Packs the characters with the first in the highest byte: "aufx" becomes 0x61756678. The cast to
// unsigned char keeps a negative char from setting the bits above its own byte.
OSType Code(const std::string& text) {
    OSType code = 0;
    for (char c : text)
        code = (code << 8) | static_cast<unsigned char>(c);
    return code;
}

struct UnitRegistration {
    const char* plist;
    const char* exports;
    const char* bundleName;
    const char* displayName; // hosts show the part before the colon as the maker
    const char* subtype;
    const char* factory;
    const char* description;
    UInt32 parameters;
};

// What hosts and saved sessions know the units by, written out independently of the build.
const UnitRegistration kUnits[] = {
    {FERROVOX_AU_FERROVOX_PLIST, FERROVOX_AU_FERROVOX_EXPORTS, "Ferrovox", "quillstone: Ferrovox", "Fvst",
     "FerrovoxFactory", "Console channel strip (stereo)", 22},
    {FERROVOX_AU_FERROVOXMONO_PLIST, FERROVOX_AU_FERROVOXMONO_EXPORTS, "FerrovoxMono",
     "quillstone: Ferrovox Mono", "Fvmn", "FerrovoxMonoFactory",
     "Console channel strip, every channel on its own", 21},
};

TEST(Registration, InfoPlistDescribesEachUnitUnderItsExportedFactory) {
    for (const auto& u : kUnits) {
        SCOPED_TRACE(u.bundleName);
        Node root;
        PlistReader reader(ReadFile(u.plist));
        ASSERT_TRUE(reader.Read(root)) << reader.error;
        ASSERT_EQ(root.kind, "dict");
        EXPECT_EQ(root.dict["CFBundleExecutable"].text, u.bundleName);
        EXPECT_EQ(root.dict["CFBundleIdentifier"].text,
                  std::string("example.quillstone.audiounit.") + u.bundleName);
        EXPECT_EQ(root.dict["CFBundlePackageType"].text, "BNDL");
        EXPECT_EQ(root.dict["CFBundleVersion"].text, FERROVOX_EXPECTED_VERSION);
        // Both checks must stop the test, because element 0 is taken right after them.
        ASSERT_EQ(root.dict["AudioComponents"].kind, "array");
        ASSERT_EQ(root.dict["AudioComponents"].array.size(), 1u);
        auto& c = root.dict["AudioComponents"].array[0].dict;
        EXPECT_EQ(c["type"].text, "aufx");
        EXPECT_EQ(c["subtype"].text, u.subtype);
        EXPECT_EQ(c["manufacturer"].text, "Frvx");
        EXPECT_EQ(c["name"].text, u.displayName);
        EXPECT_EQ(c["description"].text, u.description);
        // The kind is checked separately because the text alone would not tell an integer from a
        // string with the same digits.
        EXPECT_EQ(c["version"].kind, "integer");
        // The project's version as Audio Units number it, 0xMMMMmmbb: 0x00010000 for 1.0.0.
        const int parts[3] = {FERROVOX_EXPECTED_VERSION_PARTS};
        // The plist holds the number in decimal, so 1.2.3 is 0x00010203 and must be written 66051.
        EXPECT_EQ(c["version"].text, std::to_string((parts[0] << 16) | (parts[1] << 8) | parts[2]));
        EXPECT_EQ(c["sandboxSafe"].kind, "true");
        EXPECT_EQ(c["factoryFunction"].text, u.factory);
        ASSERT_EQ(c["tags"].kind, "array");
        std::vector<std::string> tags;
        // Prefixing the kind makes a tag that is not a string fail, and comparing vectors also
        // fixes the order.
        for (const Node& tag : c["tags"].array)
            tags.push_back(tag.kind + ":" + tag.text);
        EXPECT_EQ(tags, (std::vector<std::string>{"string:Effects", "string:Dynamics", "string:EQ"}));

        // The exported-symbols list names exactly that function, with the C symbol prefix.
        EXPECT_EQ(ReadFile(u.exports), std::string("_") + u.factory + "\n");

        // The function of that name opens the unit registered under the plist's codes.
        void* symbol = dlsym(RTLD_DEFAULT, c["factoryFunction"].text.c_str());
        ASSERT_NE(symbol, nullptr) << dlerror();
        // Built from the parsed plist, not from kUnits, so the codes in the file are the ones
        // registered.
        const AudioComponentDescription d{Code(c["type"].text), Code(c["subtype"].text),
                                          Code(c["manufacturer"].text), 0, 0};
        const auto factory = reinterpret_cast<AudioComponentFactoryFunction>(symbol);
        const AudioComponent component = AudioComponentRegister(&d, nullptr, 0x00010000, factory);
        AudioComponentInstance instance = nullptr;
        ASSERT_EQ(AudioComponentInstanceNew(component, &instance), noErr);
        UInt32 size = 0;
        // With no data buffer the call only reports the size in bytes. At four bytes per ID that
        // is 88 for the stereo unit and 84 for the mono one, so a factory opening the other unit
        // would fail here.
        EXPECT_EQ(AudioUnitGetProperty(instance, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                       nullptr, &size),
                  noErr);
        EXPECT_EQ(size, u.parameters * sizeof(AudioUnitParameterID));
        EXPECT_EQ(AudioComponentInstanceDispose(instance), noErr);
    }
}

} // namespace
