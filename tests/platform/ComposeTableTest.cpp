// Which compose table the window's input method is given: the locale's own where it has one, the
// UTF-8 one of its language and territory where it has none (ja_JP.CP932), and the user's own
// compose file always before either. The X locale files are a small copy of the system's lines.

#include "platform/ComposeTable.h"
#include "support/TestFiles.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace {

// X locale files as the system has them, both forms of line among them, and a table kept
// outside the folder.
class TLocaleDir {
public:
    TLocaleDir()
    {
        WriteBytes(Dir / "locale.alias", "# comment\n"
                                         "ja_JP.ujis\t\t\t\t\tja_JP.eucJP\n"
                                         "ja:\t\t\t\t\t\tja_JP.eucJP\n"
                                         "ja.SJIS\t\t\t\t\tja_JP.SJIS\n");
        WriteBytes(Dir / "compose.dir", "#\tcomment\n"
                                        "en_US.UTF-8/Compose\t\tde_DE.UTF-8\n"
                                        "en_US.UTF-8/Compose:\t\ten_US.UTF-8\n"
                                        "ja/Compose:\t\t\tja_JP.eucJP\n"
                                        "ja.SJIS/Compose:\t\tja_JP.SJIS\n"
                                        "ja_JP.UTF-8/Compose:\t\tja_JP.UTF-8\n"
                                        "ko_KR.UTF-8/Compose:\t\tko_KR.UTF-8\n" +
                                            Elsewhere / "Compose" + ":\t\tzh_TW.UTF-8\n");
        for (const char* table : {"en_US.UTF-8", "ja", "ja.SJIS", "ja_JP.UTF-8"}) {
            std::filesystem::create_directory(Dir / table);
            WriteBytes(Dir / table + "/Compose", "<dead_acute> <e> : \"\\u00e9\"\n");
        }
        WriteBytes(Elsewhere / "Compose", "<dead_grave> <e> : \"\\u00e8\"\n");
        // ko_KR.UTF-8/Compose is named but missing.
    }
    std::string Path() const { return Dir.Path().string(); }
    std::string Table(const std::string& name) const { return Dir / name + "/Compose"; }

    TTempDir Dir;
    TTempDir Elsewhere;
};

// Sets environment variables for the life of the object, and puts back what was there.
class TEnvironment {
public:
    explicit TEnvironment(const std::map<std::string, std::optional<std::string>>& variables)
    {
        for (const auto& [name, value] : variables) {
            const char* before = std::getenv(name.c_str());
            FBefore[name] = before ? std::optional<std::string>(before) : std::nullopt;
            Set(name, value);
        }
    }
    ~TEnvironment()
    {
        for (const auto& [name, value] : FBefore)
            Set(name, value);
    }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    static void Set(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> FBefore;
};

} // namespace

TEST(ComposeTable, ALocaleWithoutATableTakesItsLanguagesInUtf8)
{
    const TLocaleDir dir;
    struct Case {
        const char* Locale;
        std::string Expected;
    };
    const Case cases[] = {
        {"ja_JP.CP932", dir.Table("ja_JP.UTF-8")},
        {"ja_JP.CP932@modifier", dir.Table("ja_JP.UTF-8")},
        {"ja_JP.SJIS", ""},                         // has its own
        {"ja_JP.UTF-8", ""},                        // has its own
        {"ja_JP.ujis", ""},                         // an alias of one that has its own
        {"ja", ""},                                 // the same
        {"de_DE.CP1252", dir.Table("en_US.UTF-8")}, // the UTF-8 table of many languages
        {"zh_TW.Big5", dir.Elsewhere / "Compose"},  // kept outside the folder
        {"ko_KR.EUC-KR", ""},                       // the UTF-8 table is named but missing
        {"xx_YY.CP1", ""},                          // no UTF-8 table at all
        {"ja_JP.utf8", dir.Table("ja_JP.UTF-8")},   // the input method matches names exactly
        {"C", ""},
        {"POSIX", ""},
        {"", ""},
        {".CP932", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Locale);
        EXPECT_EQ(StandInComposeFile(c.Locale, dir.Path()), c.Expected);
    }
    EXPECT_EQ(StandInComposeFile("ja_JP.CP932", dir.Dir / "missing"), "");
}

TEST(ComposeTable, TheEnvironmentGetsTheStandInUnlessTheUserKeepsATable)
{
    const TLocaleDir dir;
    TTempDir home;
    const std::string standIn = dir.Table("ja_JP.UTF-8");
    using TVariables = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* What;
        TVariables Variables;
        const char* UserFile; // made in home, relative
        std::optional<std::string> Expected;
    };
    const TVariables noLocale = {
        {"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}};
    const Case cases[] = {
        {"LC_ALL", {{"LC_ALL", "ja_JP.CP932"}, {"LANG", "ja_JP.UTF-8"}}, nullptr, standIn},
        {"LC_ALL before LC_CTYPE",
         {{"LC_ALL", "ja_JP.UTF-8"}, {"LC_CTYPE", "ja_JP.CP932"}},
         nullptr,
         std::nullopt},
        {"LC_CTYPE", {{"LC_ALL", ""}, {"LC_CTYPE", "ja_JP.CP932"}}, nullptr, standIn},
        {"LANG",
         {{"LC_ALL", std::nullopt}, {"LC_CTYPE", ""}, {"LANG", "ja_JP.CP932"}},
         nullptr,
         standIn},
        {"no locale", {}, nullptr, std::nullopt},
        {"the user's XCOMPOSEFILE",
         {{"LC_ALL", "ja_JP.CP932"}, {"XCOMPOSEFILE", "/mine"}},
         nullptr,
         "/mine"},
        {"the user's ~/.XCompose", {{"LC_ALL", "ja_JP.CP932"}}, ".XCompose", std::nullopt},
        {"the user's ~/.config/XCompose",
         {{"LC_ALL", "ja_JP.CP932"}},
         ".config/XCompose",
         std::nullopt},
        {"the user's XDG_CONFIG_HOME/XCompose",
         {{"LC_ALL", "ja_JP.CP932"}, {"XDG_CONFIG_HOME", home / "xdg"}},
         "xdg/XCompose",
         std::nullopt},
        {"a relative XDG_CONFIG_HOME is passed over",
         {{"LC_ALL", "ja_JP.CP932"}, {"XDG_CONFIG_HOME", "xdg"}},
         "xdg/XCompose",
         standIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(home / "xdg");
        std::filesystem::remove_all(home / ".config");
        std::filesystem::remove(home / ".XCompose");
        if (c.UserFile) {
            std::filesystem::create_directories(
                std::filesystem::path(home / c.UserFile).parent_path());
            WriteBytes(home / c.UserFile, "include \"%L\"\n");
        }
        TVariables variables = noLocale;
        variables["XCOMPOSEFILE"] = std::nullopt;
        variables["XDG_CONFIG_HOME"] = std::nullopt;
        variables["HOME"] = home.Path().string();
        variables["XLOCALEDIR"] = dir.Path();
        for (const auto& [name, value] : c.Variables)
            variables[name] = value;
        const TEnvironment environment(variables);
        // Run from the home folder, so that a relative XDG_CONFIG_HOME would be found if taken.
        const TChdir here(home.Path());
        UseStandInComposeFile();
        const char* composeFile = std::getenv("XCOMPOSEFILE");
        EXPECT_EQ(composeFile ? std::optional<std::string>(composeFile) : std::nullopt, c.Expected);
    }
}
