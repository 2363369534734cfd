// The eight language files: every text id that a skin or the code uses is
// in each of them, they hold the same ids, each id once, with a non-empty
// text, and a text carries the same placeholders in every language.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kLanguages[] = {"cn", "de", "en", "es", "fr", "pl", "pt", "tc"};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text id -> its texts in one file (more than one when the id repeats).
std::map<std::string, std::vector<std::string>> LoadLanguage(const std::string& code) {
    std::map<std::string, std::vector<std::string>> texts;
    pugi::xml_document doc;
    fs::path path = fs::path(SKIN_SOURCE_DIR) / "Language" / ("lan_" + code + ".xml");
    pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    EXPECT_TRUE(parsed) << path << ": " << parsed.description();
    EXPECT_STREQ("Res", doc.document_element().name()) << path;
    for (pugi::xml_node text : doc.document_element().children("Text"))
        texts[text.attribute("id").value()].push_back(text.attribute("value").value());
    return texts;
}

// Text ids ("id_" and a name) quoted in the files under `folder` whose
// names end in one of `extensions`, with the file that uses each first.
std::map<std::string, std::string> UsedIds(const fs::path& folder, const std::set<std::string>& extensions) {
    static const std::regex quoted("\"(id_[A-Za-z0-9_]+)\"");
    std::map<std::string, std::string> ids;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // Tests, benchmarks and the build make up ids of their own.
        if (it->is_directory() && (name == "tests" || name == "bench" || name == "build" || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || extensions.count(path.extension().string()) == 0) continue;
        const std::string content = ReadFile(path);
        for (auto m = std::sregex_iterator(content.begin(), content.end(), quoted); m != std::sregex_iterator(); ++m)
            ids.emplace((*m)[1].str(), fs::relative(path, folder).string());
    }
    return ids;
}

// The placeholders of a text, in order: printf conversions ("%s",
// "%4.2f", "%d"), numbered or empty braces ("{0}", "{}") and the "***"
// the update windows replace with a version.
std::vector<std::string> Placeholders(const std::string& text) {
    static const std::regex placeholder("%[-+ #0-9.]*[lh]*[sdiufcxXeEgG%]|\\{[0-9]*\\}|\\*\\*\\*");
    std::vector<std::string> found;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), placeholder); m != std::sregex_iterator(); ++m)
        if (m->str() != "%%") found.push_back(m->str());
    return found;
}

TEST(LanguageFiles, EveryIdUsedByASkinOrTheCodeIsInEveryFile) {
    // The source tree above Skin/ (the folder is given as "Skin/tests/..", so
    // it is resolved before its parent is taken).
    const fs::path source = fs::canonical(SKIN_SOURCE_DIR).parent_path();
    std::map<std::string, std::string> used = UsedIds(fs::path(SKIN_SOURCE_DIR) / "SkinXml", {".xml"});
    for (const auto& [id, file] : UsedIds(source, {".cpp", ".h"})) used.emplace(id, file);
    ASSERT_GT(used.size(), 50u);
    for (const char* code : kLanguages) {
        auto texts = LoadLanguage(code);
        for (const auto& [id, file] : used) EXPECT_TRUE(texts.count(id)) << id << " (used in " << file << ") is missing in lan_" << code;
    }
}

TEST(LanguageFiles, AllFilesHoldTheSameIdsOnceEachWithMatchingPlaceholders) {
    const auto english = LoadLanguage("en");
    for (const char* code : kLanguages) {
        const auto texts = LoadLanguage(code);
        for (const auto& [id, values] : texts) {
            EXPECT_TRUE(english.count(id)) << id << " is in lan_" << code << " but not in lan_en";
            EXPECT_EQ(1u, values.size()) << id << " repeats in lan_" << code;
            EXPECT_FALSE(values.front().empty()) << id << " has no text in lan_" << code;
        }
        for (const auto& [id, values] : english) {
            auto it = texts.find(id);
            if (it == texts.end()) {
                ADD_FAILURE() << id << " is missing in lan_" << code;
                continue;
            }
            EXPECT_EQ(Placeholders(values.front()), Placeholders(it->second.front()))
                << id << " in lan_" << code << ": \"" << it->second.front() << "\"";
        }
    }
}

TEST(LanguageFiles, PlaceholdersAreFoundAsTheFormattersReadThem) {
    using V = std::vector<std::string>;
    EXPECT_EQ((V{"%4.2f"}), Placeholders("%4.2fGB available."));
    EXPECT_EQ((V{"%s", "%d"}), Placeholders("%s has %d games, 100%% sure"));
    EXPECT_EQ((V{"{0}", "{}"}), Placeholders("{0} and {}"));
    EXPECT_EQ((V{"***"}), Placeholders("The new version *** is here."));
    EXPECT_EQ(V{}, Placeholders("Already used by "));
}

}  // namespace
