/*
 * Tests message lookup, the XLIFF reader and writer, and the two layers that choose a locale.
 * Texts go into a DezLocalization directly or through LoadXLIFF; a DezLocalizationManager finds
 * such files in a folder by prefix and locale, and a DezManager asks several of those in turn. The
 * file-based tests share a fixture that gives each test a new folder, writes small documents there
 * and reads saved ones back. Messages are compared as one "id|source|target" string. Localizations
 * that a test creates or loads itself are released with DezDelete, while those obtained from a
 * DezLocalizationManager are not.
 */
#include "diviva/objects/dezlocalization.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlocalizationmanager.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezpath.h"

using namespace diviva;

namespace
{

// A scratch folder, removed when the test ends.
struct LocalizationFiles : ::testing::Test
{
    LocalizationFiles()
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // string and the returned pointer refers into it. That is why the path is copied into root
        // before pattern goes out of scope.
        std::string pattern = ::testing::TempDir() + "l10nXXXXXX";
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        root = made ? made : "";
    }
    // Runs even when an ASSERT has left the test body early, so the files written up to that point
    // go too.
    ~LocalizationFiles() override { DezPathUtils::Delete(root.c_str()); }

    // Writes the bytes unchanged and returns the full path. Writing the same name again replaces
    // the old content, which the table of cases below relies on when it reuses case.xlf.
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = root + "/" + name;
        FILE* file = std::fopen(path.c_str(), "wb");
        // ASSERT macros return without a value and so cannot be used in a function returning a
        // string; the failure is recorded here and the write is skipped.
        EXPECT_NE(file, nullptr);
        if (file)
        {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        return path;
    }
    // Gives an empty string when the file cannot be opened, so a search for expected text then
    // fails instead of crashing.
    std::string Read(const std::string& path)
    {
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "rb"))
        {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                text.append(buffer, n);
            std::fclose(file);
        }
        return text;
    }
    // An XLIFF file of one "file" element holding `units`.
    static std::string Xliff(const std::string& target, const std::string& units,
                             const std::string& source = "en")
    {
        // All three arguments are pasted in as raw markup: callers escape text themselves, and an
        // empty target still yields a target-language attribute with an empty value.
        return "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" "
               "xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"
               "<file source-language=\"" +
               source + "\" target-language=\"" + target + "\" datatype=\"DEZ\"><body>" + units +
               "</body></file></xliff>\n";
    }
    std::string root;
};

std::string MessageAt(const DezLocalization& localization, int index)
{
    DezString id, source, target;
    if (!localization.GetLocalizedMessageByIndex(index, &id, &source, &target))
        return "<none>";
    // The first operand is made a std::string so that the plus signs join text; two character
    // pointers could not be added.
    return std::string(id.Buffer()) + "|" + source.Buffer() + "|" + target.Buffer();
}

} // namespace

TEST(DezLocalization, MessagesAreKeyedByIdOrSourceAndLaterOnesReplace)
{
    DezLocalization* l10n = DezLocalization::Create("fr");
    EXPECT_STREQ(l10n->GetLocaleName(), "fr");
    l10n->AddLocalizedMessage("b", "Bye", "Au revoir");
    l10n->AddLocalizedMessage("a", "Hello", "Bonjour");
    l10n->AddLocalizedMessage(nullptr, "Yes", "Oui"); // keyed by its source
    l10n->AddLocalizedMessage("a", nullptr, "Salut"); // replaces, source becomes empty
    l10n->AddLocalizedMessage("c", "C", nullptr);     // no target: nothing
    l10n->AddLocalizedMessage("", "", "orphan");      // no key: nothing
    ASSERT_EQ(l10n->GetLocalizedCount(), 3);
    // Indices follow the order of the keys, not of insertion: "b" was added first but comes last,
    // and the capital of "Yes" sorts before "a".
    EXPECT_EQ(MessageAt(*l10n, 0), "Yes|Yes|Oui");
    EXPECT_EQ(MessageAt(*l10n, 1), "a||Salut");
    EXPECT_EQ(MessageAt(*l10n, 2), "b|Bye|Au revoir");
    EXPECT_EQ(MessageAt(*l10n, 3), "<none>");
    EXPECT_EQ(MessageAt(*l10n, -1), "<none>");
    // Each output may be null; the result then only tells whether the index exists.
    EXPECT_TRUE(l10n->GetLocalizedMessageByIndex(0, nullptr, nullptr, nullptr));

    EXPECT_STREQ(l10n->GetLocalizedMessage("Yes"), "Oui");
    EXPECT_TRUE(l10n->HasLocalizedMessage("a"));
    EXPECT_FALSE(l10n->HasLocalizedMessage(""));
    EXPECT_FALSE(l10n->HasLocalizedMessage(nullptr));
    const char* missing = "missing";
    // EXPECT_EQ on character pointers compares addresses, while EXPECT_STREQ compares text. A
    // caller that gives no default gets back the very pointer it passed, so the result lives only
    // as long as that id does.
    EXPECT_EQ(l10n->GetLocalizedMessage(missing), missing); // the id pointer itself
    EXPECT_STREQ(l10n->GetLocalizedMessage(missing, "default"), "default");
    EXPECT_STREQ(l10n->GetLocalizedMessage("", "default"), "default");
    EXPECT_EQ(l10n->GetLocalizedMessage(nullptr), nullptr);
    DezDelete(l10n);
}

TEST_F(LocalizationFiles, ReadingFollowsUnitsAndLanguages)
{
    const std::string units =
        // No id and no source yet: nothing.
        "<trans-unit><target>lost</target></trans-unit>"
        "<trans-unit id='a'><source>Hello</source><target>Bonjour</target></trans-unit>"
        // No source element: the previous source stays.
        "<trans-unit id='b'><target>Salut</target></trans-unit>"
        // No id: keyed by the source text.
        "<trans-unit><source>Yes</source><target>Oui</target></trans-unit>"
        // A target in another language is skipped; one in the locale (any case) is taken.
        "<trans-unit id='c'><source>Cat</source><target xml:lang='de'>Katze</target></trans-unit>"
        "<trans-unit id='d'><source>Dog</source><target xml:lang='FR'>Chien</target></trans-unit>"
        // A source in another language clears the source text.
        "<trans-unit><source xml:lang='de'>Hund</source><target>x</target></trans-unit>"
        // Escaped text comes back unescaped.
        "<trans-unit id='e'><source>a &amp; b</source><target>a &lt;&amp;&gt; b</target></trans-unit>";
    const std::string path = Write("P-fr.xlf", Xliff("fr", units));
    DezLocalization* l10n = LoadXLIFF("fr", path.c_str());
    ASSERT_NE(l10n, nullptr);
    // Eight units leave five messages. "lost" has neither id nor source, "c" has only a German
    // target, and the "Hund" unit has no id and a cleared source, so it has no key. The source
    // carries over from unit to unit but the id does not: "Yes" is not stored under the preceding
    // "b".
    EXPECT_EQ(l10n->GetLocalizedCount(), 5);
    EXPECT_EQ(MessageAt(*l10n, 0), "Yes|Yes|Oui");
    EXPECT_EQ(MessageAt(*l10n, 1), "a|Hello|Bonjour");
    EXPECT_EQ(MessageAt(*l10n, 2), "b|Hello|Salut");
    EXPECT_EQ(MessageAt(*l10n, 3), "d|Dog|Chien");
    EXPECT_EQ(MessageAt(*l10n, 4), "e|a & b|a <&> b");
    EXPECT_FALSE(l10n->HasLocalizedMessage("c"));
    DezDelete(l10n);
}

TEST_F(LocalizationFiles, FilesOfOtherLanguagesLoadEmptyAndBadFilesFail)
{
    const std::string unit = "<trans-unit id='a'><source>Hi</source><target>T</target></trans-unit>";
    // One document and its expected outcome. A document can load and still yield no messages, so
    // loads and count are separate; count is compared only when a localization came back.
    struct Case
    {
        std::string content;
        bool loads;
        int count;
    };
    // A missing or foreign language is not a load failure: those rows return a localization with
    // nothing in it. Only the malformed document and the empty file return null. An empty
    // target-language is accepted, whereas the row whose file element has no source-language
    // yields no message.
    const Case cases[] = {
        {Xliff("fr", unit), true, 1},
        {Xliff("", unit), true, 1},         // no target language: taken
        {Xliff("FR", unit), true, 1},       // letter case ignored
        {Xliff("de", unit), true, 0},       // another target language
        {Xliff("fr", unit, "de"), true, 0}, // another source language
        {"<xliff><file target-language='fr'><body>" + unit + "</body></file></xliff>", true, 0},
        {"<xliff><file source-language='en'", false, 0}, // malformed
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        // The same checks run for each row, so the document is attached to any failure message to
        // show which one failed.
        SCOPED_TRACE(c.content);
        const std::string path = Write("case.xlf", c.content);
        DezLocalization* l10n = LoadXLIFF("fr", path.c_str());
        EXPECT_EQ(l10n != nullptr, c.loads);
        if (l10n)
        {
            EXPECT_EQ(l10n->GetLocalizedCount(), c.count);
        }
        DezDelete(l10n);
    }
    EXPECT_EQ(LoadXLIFF("fr", (root + "/absent.xlf").c_str()), nullptr);
    // The cast selects the overload that takes a DezLocalization pointer, since a bare nullptr has
    // no pointee type to choose by.
    EXPECT_FALSE(LoadXLIFF(static_cast<DezLocalization*>(nullptr), (root + "/case.xlf").c_str()));
}

TEST_F(LocalizationFiles, DeepDocumentsAreWalkedWithoutRecursion)
{
    // The unit sits 200 unknown elements below the body, so finding it also shows that units need
    // not be direct children of the body.
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "<g>";
    deep += "<trans-unit id='z'><source>S</source><target>T</target></trans-unit>";
    for (int i = 0; i < 200; ++i)
        deep += "</g>";
    const std::string path = Write("deep.xlf", Xliff("fr", deep));
    DezLocalization* l10n = LoadXLIFF("fr", path.c_str());
    ASSERT_NE(l10n, nullptr);
    EXPECT_STREQ(l10n->GetLocalizedMessage("z"), "T");
    DezDelete(l10n);
}

TEST_F(LocalizationFiles, SaveWritesWhatLoadReadsBack)
{
    DezLocalization* empty = DezLocalization::Create("fr");
    const std::string emptyPath = root + "/empty.xlf";
    EXPECT_TRUE(SaveXLIFF(empty, emptyPath.c_str()));
    const std::string emptyText = Read(emptyPath);
    EXPECT_NE(emptyText.find("<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">"),
              std::string::npos);
    EXPECT_NE(emptyText.find("<file source-language=\"en\" target-language=\"fr\" datatype=\"DEZ\">"),
              std::string::npos);
    EXPECT_NE(emptyText.find("<body/>"), std::string::npos);
    // An empty path, a null path, a null localization and a folder that does not exist are each
    // reported by a false result; saving does not create the missing folders.
    EXPECT_FALSE(SaveXLIFF(empty, ""));
    EXPECT_FALSE(SaveXLIFF(empty, nullptr));
    EXPECT_FALSE(SaveXLIFF(nullptr, emptyPath.c_str()));
    EXPECT_FALSE(SaveXLIFF(empty, (root + "/no/such/folder/x.xlf").c_str()));
    DezDelete(empty);

    DezLocalization* l10n = DezLocalization::Create("fr");
    l10n->AddLocalizedMessage("a", "x < y & \"z\"", "<b>");
    l10n->AddLocalizedMessage(nullptr, "Yes", "Oui");
    // An empty target is stored where a null one would be ignored, so this message exists in
    // memory and reaches the file.
    l10n->AddLocalizedMessage("n", nullptr, "");
    const std::string path = root + "/P-fr.xlf";
    ASSERT_TRUE(SaveXLIFF(l10n, path.c_str()));
    const std::string text = Read(path);
    // In element text the angle bracket and the ampersand are escaped, while double quotes stay as
    // they are.
    EXPECT_NE(text.find("<source>x &lt; y &amp; \"z\"</source>"), std::string::npos);
    EXPECT_NE(text.find("<trans-unit id=\"Yes\">"),
              std::string::npos); // keyed by its source, which is its id
    DezLocalization* back = LoadXLIFF("fr", path.c_str());
    ASSERT_NE(back, nullptr);
    // The empty target is written but has no text node to read back.
    ASSERT_EQ(back->GetLocalizedCount(), 2);
    EXPECT_EQ(MessageAt(*back, 0), "Yes|Yes|Oui");
    EXPECT_EQ(MessageAt(*back, 1), "a|x < y & \"z\"|<b>");
    DezDelete(back);
    DezDelete(l10n);
}

TEST_F(LocalizationFiles, ManagerDiscoversLocalesAndLoadsOnDemand)
{
    Write("P-fr.xlf",
          Xliff("fr", "<trans-unit id='hi'><source>Hello</source><target>Bonjour</target></trans-unit>"));
    Write("P-De.xlf",
          Xliff("de", "<trans-unit id='hi'><source>Hello</source><target>Hallo</target></trans-unit>"));
    Write("notes.txt", "x");
    Write("P-it.XLF", "x"); // the extension must match exactly
    Write("P.xlf", "x");    // no locale

    DezLocalizationManager manager;
    manager.SetLocalizationBaseNamePrefix("P");
    manager.SetLocalizationRepositoryFolder(root.c_str());
    manager.SetLocalizationRepositoryFolder(""); // ignored
    EXPECT_STREQ(manager.GetLocalizationRepositoryFolder(), root.c_str());
    EXPECT_STREQ(manager.GetLocalizationBaseNamePrefix(), "P");
    EXPECT_EQ(std::string(manager.GetLocalizationFileName("fr").Buffer()), root + "/P-fr.xlf");

    // Of the five files only two have the prefix, a dash, a locale and the exact extension. The
    // locales are listed in sorted order, with the spelling taken from the file name.
    ASSERT_EQ(manager.GetKnownLocaleCount(), 2);
    EXPECT_STREQ(manager.GetKnownLocale(0).Buffer(), "De");
    EXPECT_STREQ(manager.GetKnownLocale(1).Buffer(), "fr");
    EXPECT_STREQ(manager.GetKnownLocale(2).Buffer(), "");
    // No English file: no current localization.
    EXPECT_EQ(manager.GetCurrentLocalization(), nullptr);

    // Found by any letter case, named as the file spells it.
    DezLocalization* french = manager.GetLocalization("FR");
    ASSERT_NE(french, nullptr);
    EXPECT_STREQ(french->GetLocaleName(), "fr");
    // Asking again in another letter case returns the same object, so a file is not loaded into a
    // second localization.
    EXPECT_EQ(manager.GetLocalization("fr"), french);
    EXPECT_EQ(manager.GetLocalization(""), nullptr);
    EXPECT_EQ(manager.GetLocalization(nullptr), nullptr);

    EXPECT_TRUE(manager.SetCurrentLocalization("de"));
    EXPECT_STREQ(manager.GetCurrentLocalization()->GetLocalizedMessage("hi"), "Hallo");
    EXPECT_TRUE(manager.SetCurrentLocalization("DE"));
    // A locale without a file: false, the current one stays.
    EXPECT_FALSE(manager.SetCurrentLocalization("es"));
    EXPECT_STREQ(manager.GetCurrentLocalization()->GetLocaleName(), "De");
    // The failed request for "es" has not added it to the known locales.
    EXPECT_EQ(manager.GetKnownLocaleCount(), 2);

    // A reset forgets everything; the next query scans again and sees new files.
    Write("P-en.xlf",
          Xliff("en", "<trans-unit id='hi'><source>Hello</source><target>Hi</target></trans-unit>"));
    manager.ResetKnownLocales();
    EXPECT_EQ(manager.GetKnownLocaleCount(), 3);
    ASSERT_NE(manager.GetCurrentLocalization(), nullptr);
    // The earlier choice of "De" does not survive the reset. The current localization is English
    // again, which now has a file, whereas before the reset the same default gave null.
    EXPECT_STREQ(manager.GetCurrentLocalization()->GetLocaleName(), "en");
}

TEST_F(LocalizationFiles, UnsetFolderMeansTheWorkingFolder)
{
    Write("Q-en.xlf", Xliff("en", "<trans-unit id='k'><source>K</source><target>Key</target></trans-unit>"));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working folder belongs to the whole process, so the previous one is saved before this
    // change.
    ASSERT_EQ(chdir(root.c_str()), 0);
    DezLocalizationManager manager;
    manager.SetLocalizationBaseNamePrefix("Q");
    // With no folder set the name is relative, without even a leading "./", and is resolved
    // against the working folder when the file is opened.
    EXPECT_STREQ(manager.GetLocalizationFileName("en").Buffer(), "Q-en.xlf");
    EXPECT_EQ(manager.GetKnownLocaleCount(), 1);
    ASSERT_NE(manager.GetCurrentLocalization(), nullptr);
    EXPECT_STREQ(manager.GetCurrentLocalization()->GetLocalizedMessage("k"), "Key");
    // Going back matters for later tests in this process, and it leaves the scratch folder before
    // the fixture deletes it.
    EXPECT_EQ(chdir(previous), 0);
}

TEST_F(LocalizationFiles, SceneManagerAsksItsLocalizationsInOrder)
{
    Write("A-en.xlf",
          Xliff("en", "<trans-unit id='one'><source>1</source><target>A one</target></trans-unit>"));
    Write("A-fr.xlf",
          Xliff("fr", "<trans-unit id='one'><source>1</source><target>A un</target></trans-unit>"));
    Write("B-en.xlf",
          Xliff("en", "<trans-unit id='one'><source>1</source><target>B one</target></trans-unit>"
                      "<trans-unit id='two'><source>2</source><target>B two</target></trans-unit>"));
    // Both live on the stack and are registered by address, so they have to outlast the
    // DezManager; it is destroyed at the end of the body, before they go out of scope.
    DezLocalizationManager a, b;
    a.SetLocalizationBaseNamePrefix("A");
    a.SetLocalizationRepositoryFolder(root.c_str());
    b.SetLocalizationBaseNamePrefix("B");
    b.SetLocalizationRepositoryFolder(root.c_str());

    DezManager* manager = DezManager::Create();
    // With nothing registered there is no locale to switch to, and Localize hands back the id.
    EXPECT_FALSE(manager->SetLocale("en"));
    EXPECT_STREQ(manager->Localize("one"), "one");
    manager->AddLocalization(nullptr); // skipped everywhere
    manager->AddLocalization(&a);
    manager->AddLocalization(&b);
    // Both files define "one", and the localization added first answers. "two" is missing from A,
    // so the question passes on to B, and the default is used only after both have failed.
    EXPECT_STREQ(manager->Localize("one"), "A one");
    EXPECT_STREQ(manager->Localize("two", "dflt"), "B two");
    EXPECT_STREQ(manager->Localize("three", "dflt"), "dflt");
    DezObject* object = DezObject::Create(manager, "talker");
    EXPECT_STREQ(object->Localize("two"), "B two");

    // b has no French: false, but a still switches.
    EXPECT_FALSE(manager->SetLocale("fr"));
    EXPECT_STREQ(manager->Localize("one"), "A un");
    // B kept English when the switch failed, so texts of two languages can be served side by side
    // after a false result.
    EXPECT_STREQ(manager->Localize("two"), "B two");
    EXPECT_TRUE(manager->SetLocale("en"));
    manager->RemoveLocalization(&a);
    // With A gone, B's own text for "one", hidden until now, comes through.
    EXPECT_STREQ(manager->Localize("one"), "B one");
    manager->Destroy();
}
