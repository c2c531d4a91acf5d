/*
 * Drives the window in this process as a user would: pages go into a fresh temporary folder, the
 * program's form starts there, rows are typed into its boxes and its button is clicked, then the
 * outputs in NewFile, the error boxes the click raised, the status label and the cursor are
 * checked. TProgramRun holds one start; it snapshots every source file at Start and, when
 * destroyed after its form, checks that none changed and that no wait cursor was left, so each
 * test checks both without saying so. Tests with several cases make one TProgramRun per case, and
 * the fixture's own, never started, then checks only the cursor.
 */
#include "BoxWatcher.h"
#include "ChildProcess.h"
#include "CodePage.h"
#include "FolderWatch.h"
#include "FormAccess.h"
#include "TestFiles.h"
#include "Typing.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

namespace {

using TFiles = std::map<std::string, std::string>;

// Every regular file below a folder, by relative path, with its bytes.
TFiles Snapshot(const std::filesystem::path& root, bool skipNewFile)
{
    TFiles files;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto rel = std::filesystem::relative(it->path(), root).string();
        // A prefix test: any path that begins with "NewFile" is skipped and not descended into, so
        // outputs never count as sources.
        if (skipNewFile && rel.rfind("NewFile", 0) == 0) {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows a link, so symbolic links are kept out by hand; a link's target
        // is counted only at its own place.
        if (it->is_regular_file() && !it->is_symlink())
            files[rel] = ReadBytes(it->path().string());
    }
    return files;
}

// One start of the program in a fresh working folder. The pages' bytes must be the same when it
// ends as when the program started, whatever the run did, and no wait cursor may be left.
class TProgramRun {
public:
    // Every start assumes a UTF-8 system code page; the tests on Shift-JIS pages set theirs after
    // this.
    TProgramRun() { SetSystemCodePage(TCodePage::FromCodeset("UTF-8")); }
    ~TProgramRun()
    {
        // The form is destroyed first, then the TChdir, so the checks below see the folder and
        // cursor as the closed program left them.
        Form.reset();
        Here.reset();
        // Only a started run has a baseline; an unstarted fixture, as in the tests that make a run
        // per case, checks the cursor alone.
        if (Started) {
            EXPECT_EQ(Snapshot(Dir.Path(), true), Sources) << "a source file changed";
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor was left behind";
    }
    TProgramRun(const TProgramRun&) = delete;
    TProgramRun& operator=(const TProgramRun&) = delete;

    void Pages(const TFiles& pages)
    {
        for (const auto& [name, bytes] : pages)
            WriteBytes(Dir / name, bytes);
    }

    // Starts the program in the folder, as a user would, with the pages there now.
    TForm1& Start(std::size_t capacity = TDocumentBuffer::DefaultCapacity)
    {
        // The baseline is the folder as the program finds it; a page the test removes after this
        // must be passed to Removed.
        Sources = Snapshot(Dir.Path(), true);
        Started = true;
        // The working folder changes before the form is built, because the form lists the pages
        // there as it is made: the status shows the count right after Start.
        Here = std::make_unique<TChdir>(Dir.Path());
        // capacity bounds the document buffer; two tests pass 64 and 8 bytes to reach that limit.
        Form = std::make_unique<TForm1>(nullptr, capacity);
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        return *Form;
    }

    void Type(int row, const QString& search, const QString& replacement)
    {
        QLineEdit* boxes[] = {Form->Edit1, Form->Edit2, Form->Edit3, Form->Edit4, Form->Edit5,
                              Form->Edit6, Form->Edit7, Form->Edit8, Form->Edit9, Form->Edit10};
        // Row r's search box is Edit(2r-1) and its replacement box Edit(2r): row 3 takes indices 4
        // and 5, Edit5 and Edit6.
        TypeInto(boxes[2 * (row - 1)], search);
        TypeInto(boxes[2 * (row - 1) + 1], replacement);
    }

    // Presses the button; returns the texts of the error boxes the press brought up.
    std::vector<std::string> Press()
    {
        // Made before the click, as the error boxes come up during it.
        TBoxWatcher watcher;
        QTest::mouseClick(Form->Button1, Qt::LeftButton);
        std::vector<std::string> texts;
        for (const auto& box : watcher.Seen())
            texts.push_back(box.Text);
        return texts;
    }

    // A page the test itself removed after start-up is no change of the program's.
    void Removed(const std::string& name) { Sources.erase(name); }

    TFiles Outputs() const
    {
        // No outputs when NewFile is missing or is not a folder, as in the plain-file case.
        if (!std::filesystem::is_directory(Dir / "NewFile"))
            return {};
        return Snapshot(Dir.Path() / "NewFile", false);
    }

    std::string Status() const { return Form->Label6->text().toStdString(); }

    TTempDir Dir;
    std::unique_ptr<TForm1> Form;

private:
    TFiles Sources;
    bool Started = false;
    std::unique_ptr<TChdir> Here;
};

class BatchRun : public ::testing::Test, public TProgramRun {};

// Wait shows while a run goes and stays after an error; Done shows only after a run that finished.
const std::string Wait = "Plaese wait a moment .....";
const std::string Done = "New File OK. See you again.";

} // namespace

TEST_F(BatchRun, ConvertsEveryListedFile)
{
    // c.html counts as a page as well, and an empty page still gets a CR LF.
    Pages({{"a.htm", "x1\ny"}, {"b.htm", "xx\r\n"}, {"c.html", ""}});
    Start();
    Type(1, "x", "Z");
    EXPECT_TRUE(Press().empty());
    EXPECT_EQ(Outputs(),
              (TFiles{{"a.htm", "Z1\r\ny\r\n"}, {"b.htm", "ZZ\r\n\r\n"}, {"c.html", "\r\n"}}));
    EXPECT_EQ(Status(), Done);
    EXPECT_FALSE(Form->Button1->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Form->Memo1.DocumentText(), "");
    // The working text keeps the last converted document: the first listed file's.
    EXPECT_EQ(TForm1Access::WorkText(*Form), "Z1\r\ny");
}

TEST_F(BatchRun, NoCompleteRowChangesNothingButTheButton)
{
    struct Case {
        const char* What;
        int Row;
        QString Search, Replacement;
    };
    // Row 0 means nothing is typed; a row that lacks either of its two texts is no complete pair.
    const Case cases[] = {
        {"nothing typed", 0, "", ""},
        {"only a search text", 1, "a", ""},
        {"only a replacement", 3, "", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Pages({{"a.htm", "a"}});
        TForm1& form = run.Start();
        if (c.Row > 0)
            run.Type(c.Row, c.Search, c.Replacement);
        EXPECT_TRUE(run.Press().empty());
        EXPECT_FALSE(form.Button1->isEnabled());
        // The status keeps the count from start-up, since no run began.
        EXPECT_EQ(run.Status(), "HTML File Count : 1");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(run.Dir / "NewFile"));
        // Memo1 keeps its initial text because no page was loaded.
        EXPECT_EQ(form.Memo1.DocumentText(), "Memo1");
        // A second press is impossible: the button stays disabled.
        run.Press();
        EXPECT_FALSE(std::filesystem::exists(run.Dir / "NewFile"));
    }
}

TEST_F(BatchRun, OutputFolderCases)
{
    struct Case {
        const char* What;
        std::function<void(const TTempDir&)> Prepare;
        std::vector<std::string> Errors;
        TFiles Outputs;
    };
    // The old a.htm of 1000 bytes is replaced whole and other.htm is kept. When NewFile is a plain
    // file, the page that fails is c.htm, which the run takes first because it is listed last.
    const Case cases[] = {
        {"missing", [](const TTempDir&) {}, {}, {{"a.htm", "b\r\n"}, {"c.htm", "c\r\n"}}},
        {"empty",
         [](const TTempDir& d) { std::filesystem::create_directory(d / "NewFile"); },
         {},
         {{"a.htm", "b\r\n"}, {"c.htm", "c\r\n"}}},
        {"holding other files",
         [](const TTempDir& d) {
             std::filesystem::create_directory(d / "NewFile");
             WriteBytes(d / "NewFile/other.htm", "keep me");
             WriteBytes(d / "NewFile/a.htm", std::string(1000, 'o'));
         },
         {},
         {{"a.htm", "b\r\n"}, {"c.htm", "c\r\n"}, {"other.htm", "keep me"}}},
        {"a plain file",
         [](const TTempDir& d) { WriteBytes(d / "NewFile", "not a folder"); },
         {"ﾌｧｲﾙ ./NewFile/c.htm を作成できません."},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Pages({{"a.htm", "a"}, {"c.htm", "c"}});
        c.Prepare(run.Dir);
        run.Start();
        run.Type(1, "a", "b");
        EXPECT_EQ(run.Press(), c.Errors);
        EXPECT_EQ(run.Outputs(), c.Outputs);
        EXPECT_EQ(run.Status(), c.Errors.empty() ? Done : Wait);
        // In the plain-file case, the file NewFile keeps its bytes.
        if (!std::filesystem::is_directory(run.Dir / "NewFile")) {
            EXPECT_EQ(ReadBytes(run.Dir / "NewFile"), "not a folder");
        }
    }
}

TEST_F(BatchRun, FilesGoLastListedFirstEachWholeBeforeTheNext)
{
    Pages({{"1one.htm", "one"}, {"2two.htm", "two"}, {"3three.htm", "three"}});
    // NewFile must exist before the watch can be set on it.
    std::filesystem::create_directory(Dir / "NewFile");
    TFolderWatch watch(Dir / "NewFile", IN_CLOSE_WRITE | IN_OPEN);
    Start();
    Type(1, "o", "0");
    EXPECT_TRUE(Press().empty());

    const std::vector<std::string> events = watch.Events();
    // Each output is opened and closed before the next is opened, in reverse listing order;
    // "three" has no o, so its output differs only by its CR LF.
    EXPECT_EQ(events,
              (std::vector<std::string>{"open 3three.htm", "done 3three.htm", "open 2two.htm",
                                        "done 2two.htm", "open 1one.htm", "done 1one.htm"}));
    EXPECT_EQ(
        Outputs(),
        (TFiles{{"1one.htm", "0ne\r\n"}, {"2two.htm", "tw0\r\n"}, {"3three.htm", "three\r\n"}}));
}

TEST_F(BatchRun, AnErrorEndsTheRunWhereItStands)
{
    struct Case {
        const char* What;
        // What happens after start-up, before the press.
        std::function<std::unique_ptr<TLockingChild>(const TTempDir&)> Break;
        std::string Error;
        TFiles Outputs;
    };
    // Pages go 3three, 2two, 1one. 3three is written with e→E, then 2two fails and the run stops,
    // so 1one's output is never made and an old one stays as it was.
    const Case cases[] = {
        {"a listed file removed",
         [](const TTempDir& d) {
             std::filesystem::remove(d / "2two.htm");
             return nullptr;
         },
         "ﾌｧｲﾙ 2two.htm は開けません.",
         {{"3three.htm", "thrEE\r\n"}}},
        {"a listed file held by another program",
         [](const TTempDir& d) { return std::make_unique<TLockingChild>(d / "2two.htm"); },
         "ﾌｧｲﾙ 2two.htm は開けません.",
         {{"3three.htm", "thrEE\r\n"}}},
        {"an output held by another program",
         [](const TTempDir& d) {
             std::filesystem::create_directory(d / "NewFile");
             WriteBytes(d / "NewFile/2two.htm", "old two");
             WriteBytes(d / "NewFile/1one.htm", "old one");
             return std::make_unique<TLockingChild>(d / "NewFile/2two.htm");
         },
         "ﾌｧｲﾙ ./NewFile/2two.htm を作成できません.",
         {{"1one.htm", "old one"}, {"2two.htm", "old two"}, {"3three.htm", "thrEE\r\n"}}},
        // The next page may be read while an output is still being written; the error of the
        // earlier page is still the one the run ends with.
        {"an output held, and the page after it gone",
         [](const TTempDir& d) {
             std::filesystem::create_directory(d / "NewFile");
             WriteBytes(d / "NewFile/2two.htm", "old two");
             std::filesystem::remove(d / "1one.htm");
             return std::make_unique<TLockingChild>(d / "NewFile/2two.htm");
         },
         "ﾌｧｲﾙ ./NewFile/2two.htm を作成できません.",
         {{"2two.htm", "old two"}, {"3three.htm", "thrEE\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Pages({{"1one.htm", "one"}, {"2two.htm", "two"}, {"3three.htm", "three"}});
        TForm1& form = run.Start();
        // The damage comes after Start, so the listing still holds every page.
        const auto holder = c.Break(run.Dir);
        // A page the case removed is no change of the program's, so it leaves the baseline.
        for (const char* name : {"1one.htm", "2two.htm", "3three.htm"})
            if (!std::filesystem::exists(run.Dir / name))
                run.Removed(name);
        run.Type(1, "e", "E");
        // Exactly one error box comes up: the run stops at the first error.
        EXPECT_EQ(run.Press(), std::vector<std::string>{c.Error});
        EXPECT_EQ(run.Outputs(), c.Outputs);
        // The status keeps the wait text, the cursor is back, the button stays off, and the
        // window still takes input and closes.
        EXPECT_EQ(run.Status(), Wait);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(form.Button1->isEnabled());
        QTest::keyClicks(form.Edit3, "still");
        EXPECT_EQ(form.Edit3->text(), "still");
        EXPECT_TRUE(form.close());
    }
}

TEST_F(BatchRun, TextGrowingPastTheCapacityIsAnError)
{
    // "aab" with "ab"→"bbaa" never settles, because each replacement leaves an "a" before a "b"
    // again (aab, abbaa, bbaabaa, ...). The text grows by two bytes each time until it passes 64.
    // b.htm, run first, has no "ab" and is written.
    Pages({{"a.htm", "aab"}, {"b.htm", "b"}});
    Start(64);
    Type(1, "ab", "bbaa");
    EXPECT_EQ(Press(), (std::vector<std::string>{"文字列の大きさが ﾒﾓ の制限を越えました."}));
    EXPECT_EQ(Outputs(), (TFiles{{"b.htm", "b\r\n"}}));
    // The loaded document stays in the buffer: the replacements never reached it.
    EXPECT_EQ(Form->Memo1.DocumentText(), "aab");
}

TEST_F(BatchRun, PageLargerThanTheCapacityGetsNoOutput)
{
    // b.htm's 13 bytes do not fit a capacity of 8. c.htm, run first, is written ("tiny" has no a),
    // b.htm fails, and a.htm is never reached.
    Pages({{"a.htm", "small"}, {"b.htm", "far too large"}, {"c.htm", "tiny"}});
    Start(8);
    Type(1, "a", "A");
    EXPECT_EQ(Press(), (std::vector<std::string>{"文字列の大きさが ﾒﾓ の制限を越えました."}));
    EXPECT_EQ(Outputs(), (TFiles{{"c.htm", "tiny\r\n"}}));
    EXPECT_EQ(Status(), Wait);
}

TEST_F(BatchRun, NoSourceIsReachedThroughALink)
{
    struct Case {
        const char* What;
        std::function<void(const TTempDir&)> Prepare;
    };
    // b.htm is the first output in each case, being the last listed page. Through the folder link
    // it is the source itself, through the hard link it shares the source's file, and through the
    // symbolic link it reaches a.htm; each is refused, and both sources keep their bytes.
    const Case cases[] = {
        {"NewFile is a link to the working folder",
         [](const TTempDir& d) {
             std::filesystem::create_directory_symlink(d.Path(), d / "NewFile");
         }},
        {"a hard link in NewFile to a source",
         [](const TTempDir& d) {
             std::filesystem::create_directory(d / "NewFile");
             std::filesystem::create_hard_link(d / "b.htm", d / "NewFile/b.htm");
         }},
        {"a symbolic link in NewFile",
         [](const TTempDir& d) {
             std::filesystem::create_directory(d / "NewFile");
             std::filesystem::create_symlink(d / "a.htm", d / "NewFile/b.htm");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Pages({{"a.htm", "aaa"}, {"b.htm", "bab"}});
        c.Prepare(run.Dir);
        run.Start();
        run.Type(1, "a", "X");
        EXPECT_EQ(run.Press(), std::vector<std::string>{"ﾌｧｲﾙ ./NewFile/b.htm を作成できません."});
        EXPECT_EQ(ReadBytes(run.Dir / "a.htm"), "aaa");
        EXPECT_EQ(ReadBytes(run.Dir / "b.htm"), "bab");
    }
}

TEST_F(BatchRun, NoOutputIsWrittenThroughAnotherName)
{
    struct Case {
        const char* What;
        TFiles Pages;
        std::string Other; // never listed, hard-linked as the output
        std::string Output;
    };
    // 501 pages: the last in byte order is left out of the list, and the first output written
    // is the one of the last listed.
    TFiles many;
    for (int i = 0; i <= 500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%03d.htm", i);
        many[name] = "page " + std::to_string(i);
    }
    // Each Other is a file the listing leaves out: hidden, past the cap, or not a page. It is
    // hard-linked in NewFile under the name of the first output the run writes, so that write must
    // be refused and Other must keep its bytes.
    const Case cases[] = {
        {"a hidden page", {{"a.htm", "a"}, {".draft.htm", "a draft"}}, ".draft.htm", "a.htm"},
        {"the 501st page", many, "p500.htm", "p499.htm"},
        {"a file that is no page", {{"a.htm", "a"}, {"notes.txt", "a note"}}, "notes.txt", "a.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TProgramRun run;
        run.Pages(c.Pages);
        std::filesystem::create_directory(run.Dir / "NewFile");
        // Linked before Start, so Other is also in the baseline of the source check.
        std::filesystem::create_hard_link(run.Dir / c.Other, run.Dir / ("NewFile/" + c.Output));
        run.Start();
        // The count leaves Other out, which shows it is not listed.
        ASSERT_EQ(run.Status(), "HTML File Count : " + std::to_string(c.Pages.size() - 1));
        run.Type(1, "a", "X");
        EXPECT_EQ(run.Press(),
                  std::vector<std::string>{"ﾌｧｲﾙ ./NewFile/" + c.Output + " を作成できません."});
        EXPECT_EQ(ReadBytes(run.Dir / c.Other), c.Pages.at(c.Other));
        EXPECT_EQ(run.Status(), Wait);
    }
}

TEST_F(BatchRun, ShiftJisPagesWithAJapanesePair)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    const std::string notice = *cp.FromUtf8("お知らせ");
    const std::string guide = *cp.FromUtf8("ご案内");
    // 0x82 0xA8 is "お"; its trail byte must not be taken for anything else.
    Pages({{"news.htm", "<h1>" + notice + "</h1>\n<p>" + notice + "\x82\r</p>"},
           {"plain.htm", "Copyright 2003\r\n"}});
    Start();
    Type(1, QString::fromUtf8("お知らせ"), QString::fromUtf8("ご案内"));
    Type(2, "2003", "2026");
    EXPECT_TRUE(Press().empty());
    EXPECT_EQ(Outputs(),
              (TFiles{{"news.htm", "<h1>" + guide + "</h1>\r\n<p>" + guide + "\x82\r</p>\r\n"},
                      {"plain.htm", "Copyright 2026\r\n\r\n"}}));
}

TEST_F(BatchRun, TheExamplePages)
{
    SetSystemCodePage(TCodePage::FromCodeset("SHIFT_JIS"));
    const TCodePage& cp = SystemCodePage();
    // WORDMILL_EXAMPLES_DIR comes from the build; every file there is copied, and three of them
    // are pages.
    const std::filesystem::path examples = WORDMILL_EXAMPLES_DIR;
    for (const auto& e : std::filesystem::directory_iterator(examples))
        std::filesystem::copy_file(e.path(), Dir.Path() / e.path().filename());
    Start();
    EXPECT_EQ(Status(), "HTML File Count : 3");
    Type(1, "Copyright 2003", "Copyright 2026");
    Type(2, QString::fromUtf8("お知らせ"), QString::fromUtf8("ご案内"));
    EXPECT_TRUE(Press().empty());
    const TFiles outputs = Outputs();
    ASSERT_EQ(outputs.size(), 3u);
    for (const auto& [name, bytes] : outputs) {
        SCOPED_TRACE(name);
        const std::string source = ReadBytes(Dir / name);
        EXPECT_EQ(bytes.find("Copyright 2003"), std::string::npos);
        EXPECT_NE(bytes.find("Copyright 2026"), std::string::npos);
        EXPECT_EQ(bytes.find(*cp.FromUtf8("お知らせ")), std::string::npos);
        // Every line break is CR LF, and there is one more than the source had lines. A byte
        // that the code page takes for a lead byte where the page means something else would
        // take a CR along and leave CR CR LF behind.
        std::size_t breaks = 0;
        // Every LF must follow a CR and every CR must precede an LF; each CR counts as one break.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ASSERT_GT(i, 0u);
                EXPECT_EQ(bytes[i - 1], '\r') << "LF at " << i;
            }
            if (bytes[i] == '\r') {
                ASSERT_LT(i + 1, bytes.size());
                EXPECT_EQ(bytes[i + 1], '\n') << "CR at " << i;
                ++breaks;
            }
        }
        std::size_t sourceBreaks = 0;
        // Source breaks are counted as CR LF, a lone CR or a lone LF, one each.
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
            if (source[i] == '\r' || source[i] == '\n')
                ++sourceBreaks;
        }
        // There is one more break than the source had, because the output ends with an added CR
        // LF, which the next line checks.
        EXPECT_EQ(breaks, sourceBreaks + 1);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
    // The Japanese text is compared as Shift-JIS bytes, as the run writes it in that code page.
    EXPECT_NE(outputs.at("oshirase.htm").find(*cp.FromUtf8("株式会社サンプルのご案内")),
              std::string::npos);
    // Every example is written in the code page it is run in, the price list included.
    EXPECT_NE(outputs.at("prices.htm").find(*cp.FromUtf8("価格表</h1>\r\n<p>Tea: ￥300")),
              std::string::npos);
}
