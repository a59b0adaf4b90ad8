#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Eval/EvalCorpus.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/EvalPaths.h"

#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace BrevitorKit;
using BrevitorKit::Testing::TemporaryFolder;
using BrevitorKit::Testing::writeFile;

namespace {

std::string documentJSON(const std::string& id, const std::string& path = "doc.txt")
{
    return R"({"id":")" + id + R"(","kind":"talk","title":"A talk","path":")" + path
        + R"(","source":"a conference","license":"CC BY 4.0"})";
}

EvalDocument document(const std::string& path)
{
    return EvalDocument {.id = "d", .kind = "talk", .title = "", .path = path, .source = "", .license = ""};
}

EvalError unreadable(const EvalCorpus& corpus, const std::string& path)
{
    try {
        corpus.text(document(path));
    } catch (const EvalError& error) {
        return error;
    }
    ADD_FAILURE() << path << " was read";
    return EvalError::unreadableDocument("");
}

TEST(EvalError, MessagesNameWhatFailed)
{
    EXPECT_STREQ(EvalError::duplicateDocumentID("doc-1").what(), "Two documents in the corpus share the id \"doc-1\".");
    EXPECT_STREQ(EvalError::unreadableDocument("texts/a.txt").what(), "Couldn't read texts/a.txt as UTF-8 text.");
    EXPECT_STREQ(EvalError::judgeReplyUnparseable("").what(), "The judge's reply didn't contain a score from 1 to 5: ");
    EXPECT_EQ(EvalError::unreadableDocument("a"), EvalError::unreadableDocument("a"));
    EXPECT_FALSE(EvalError::unreadableDocument("a") == EvalError::duplicateDocumentID("a"));
    EXPECT_EQ(EvalError::judgeReplyUnparseable("no score").kind(), EvalError::Kind::judgeReplyUnparseable);
}

TEST(EvalCorpus, LoadsTheManifestsDocumentsInOrder)
{
    TemporaryFolder folder;
    writeFile(folder / "manifest.json",
        R"({"version": 2, "documents": [)" + documentJSON("b", "texts/b.txt") + "," + documentJSON("B")
            + R"(,{"id":"a","kind":"k","title":"t","path":"p",)" + R"("source":"s","license":"l","notes":[1,2]}]})");
    const auto corpus = EvalCorpus::load(folder / "manifest.json");
    EXPECT_EQ(corpus.directory, folder.path());
    // Ids that differ only in case are different ids; an extra key is passed over.
    ASSERT_EQ(corpus.documents.size(), 3u);
    EXPECT_EQ(corpus.documents[0], (EvalDocument {"b", "talk", "A talk", "texts/b.txt", "a conference", "CC BY 4.0"}));
    EXPECT_EQ(corpus.documents[1].id, "B");
    EXPECT_EQ(corpus.documents[2], (EvalDocument {"a", "k", "t", "p", "s", "l"}));

    writeFile(folder / "empty.json", R"({"documents": []})");
    EXPECT_TRUE(EvalCorpus::load(folder / "empty.json").documents.empty());

    // A document writes exactly its six keys, and reads back.
    const nlohmann::json json = corpus.documents[0];
    EXPECT_EQ(json, nlohmann::json::parse(documentJSON("b", "texts/b.txt")));
    EXPECT_EQ(json.get<EvalDocument>(), corpus.documents[0]);
}

TEST(EvalCorpus, ManifestsThatDoNotDecodeFailWithTheirKeyPath)
{
    struct Case {
        std::string manifest;
        DecodingError::Kind kind;
        std::string codingPath;
    };
    const Case cases[] = {
        {"not json", DecodingError::Kind::dataCorrupted, ""},
        {"", DecodingError::Kind::dataCorrupted, ""},
        {"{\"documents\": [\"\xFF\"]}", DecodingError::Kind::dataCorrupted, ""},
        {"[" + documentJSON("a") + "]", DecodingError::Kind::typeMismatch, ""},
        {"{}", DecodingError::Kind::keyNotFound, "documents"},
        {R"({"documents": null})", DecodingError::Kind::valueNotFound, "documents"},
        {R"({"documents": {}})", DecodingError::Kind::typeMismatch, "documents"},
        {R"({"documents": [)" + documentJSON("a") + ",7]}", DecodingError::Kind::typeMismatch, "documents[1]"},
        {R"({"documents": [{"id":"a","kind":"k","title":"t","path":"p","source":"s"}]})",
            DecodingError::Kind::keyNotFound, "documents[0].license"},
        {R"({"documents": [{"id":1,"kind":"k","title":"t","path":"p","source":"s","license":"l"}]})",
            DecodingError::Kind::typeMismatch, "documents[0].id"},
    };
    TemporaryFolder folder;
    for (const auto& [manifest, kind, codingPath] : cases) {
        writeFile(folder / "manifest.json", manifest);
        try {
            EvalCorpus::load(folder / "manifest.json");
            ADD_FAILURE() << manifest << " loaded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << manifest;
            EXPECT_EQ(error.codingPath(), codingPath) << manifest;
        }
    }
}

TEST(EvalCorpus, ARepeatedIdOrAnUnreadableManifestMakesNoCorpus)
{
    TemporaryFolder folder;
    writeFile(folder / "manifest.json",
        R"({"documents": [)" + documentJSON("x") + "," + documentJSON("y") + "," + documentJSON("x") + "]}");
    try {
        EvalCorpus::load(folder / "manifest.json");
        ADD_FAILURE() << "a repeated id loaded";
    } catch (const EvalError& error) {
        EXPECT_EQ(error, EvalError::duplicateDocumentID("x"));
        EXPECT_STREQ(error.what(), "Two documents in the corpus share the id \"x\".");
    }

    // The system's failure, with the path and the cause, as it is.
    for (const auto& [path, cause] : {std::pair {folder / "missing.json", std::errc::no_such_file_or_directory},
             std::pair {folder.path(), std::errc::is_a_directory}}) {
        try {
            EvalCorpus::load(path);
            ADD_FAILURE() << path << " loaded";
        } catch (const std::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.path1(), path);
            EXPECT_EQ(error.code(), std::make_error_code(cause)) << path;
        }
    }
}

TEST(EvalCorpus, ALargeManifestLoads)
{
    // About 50 MB of documents.
    std::string manifest = R"({"documents": [)";
    constexpr int count = 250000;
    const std::string padding(100, 'x');
    for (int i = 0; i < count; ++i) {
        if (i > 0) manifest += ',';
        manifest += documentJSON("doc-" + std::to_string(i) + "-" + padding, "texts/" + std::to_string(i) + ".txt");
    }
    manifest += "]}";
    ASSERT_GT(manifest.size(), 50u << 20);
    TemporaryFolder folder;
    writeFile(folder / "manifest.json", manifest);
    const auto corpus = EvalCorpus::load(folder / "manifest.json");
    ASSERT_EQ(corpus.documents.size(), std::size_t(count));
    EXPECT_EQ(corpus.documents.back().path, "texts/249999.txt");
}

TEST(EvalCorpus, ReadsADocumentsTextAsItIs)
{
    TemporaryFolder folder;
    writeFile(folder / "talk.txt", "\xEF\xBB\xBF  Hello,\r\nworld \xE2\x80\x93 done\n\n");
    writeFile(folder / "texts/deep/notes.txt", "in a subfolder");
    writeFile(folder / "empty.txt", "");
    writeFile(folder / "latin1.txt", "caf\xE9");
    std::filesystem::create_symlink("texts/deep/notes.txt", folder / "inside-link.txt");
    const EvalCorpus corpus(folder.path(), {});

    EXPECT_EQ(corpus.text(document("talk.txt")), "\xEF\xBB\xBF  Hello,\r\nworld \xE2\x80\x93 done\n\n");
    EXPECT_EQ(corpus.text(document("texts/deep/notes.txt")), "in a subfolder");
    EXPECT_EQ(corpus.text(document("./texts//deep/notes.txt")), "in a subfolder");
    EXPECT_EQ(corpus.text(document("inside-link.txt")), "in a subfolder");
    EXPECT_EQ(corpus.text(document("empty.txt")), "");

    // A missing file, one that is not UTF-8 and a folder fail alike, naming the path as written.
    for (const std::string path : {"missing.txt", "latin1.txt", "texts"})
        EXPECT_EQ(unreadable(corpus, path), EvalError::unreadableDocument(path));
    EXPECT_STREQ(unreadable(corpus, "latin1.txt").what(), "Couldn't read latin1.txt as UTF-8 text.");
}

TEST(EvalCorpus, RefusesPathsThatLeaveTheManifestsFolder)
{
    TemporaryFolder outside;
    writeFile(outside / "key.txt", "secret");
    TemporaryFolder folder;
    writeFile(folder / "corpus/doc.txt", "inside");
    writeFile(folder / "corpus/sub/../doc.txt", "inside");
    std::filesystem::create_symlink(outside / "key.txt", folder / "corpus/key-link.txt");
    std::filesystem::create_symlink(outside.path(), folder / "corpus/away");
    std::filesystem::create_symlink("..", folder / "corpus/up");
    writeFile(folder / "corpus-sibling/doc.txt", "beside");
    const EvalCorpus corpus(folder / "corpus", {});

    const std::vector<std::string> refused = {
        (outside / "key.txt").string(),
        "../corpus-sibling/doc.txt",
        "sub/../doc.txt",
        "..",
        "",
        std::string("doc.txt\0../x", 12),
        "key-link.txt",
        "away/key.txt",
        "up/corpus-sibling/doc.txt",
        ".",
    };
    for (const auto& path : refused) {
        EXPECT_EQ(unreadable(corpus, path), EvalError::unreadableDocument(path)) << path;
        EXPECT_EQ(EvalPaths::resolve(corpus.directory, path), std::nullopt) << path;
    }
    EXPECT_EQ(corpus.text(document("doc.txt")), "inside");
    // The folder itself may be reached through a link: both sides are resolved.
    std::filesystem::create_symlink(folder / "corpus", outside / "corpus-link");
    EXPECT_EQ(EvalCorpus(outside / "corpus-link", {}).text(document("doc.txt")), "inside");
}

} // namespace
