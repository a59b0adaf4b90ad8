/*
 * Checks how a media manifest is read from JSON, written back, and how the path of a clip is
 * turned into a file. Loading goes from a file through the JSON parser to typed clips and
 * questions; text that does not fit ends in a DecodingError with a kind and a key path, while a
 * file that cannot be opened ends in a filesystem_error. Loading keeps clip paths as they are
 * written. Whether a path may be used is decided later and separately by clipFile, which answers
 * with a resolved path or with none.
 */
#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Eval/MediaEvalManifest.h"

#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace BrevitorKit;
using BrevitorKit::Testing::TemporaryFolder;
using QuestionKind = BrevitorKit::MediaEvalQuestion::Kind;
using BrevitorKit::Testing::writeFile;

namespace {

TEST(MediaEvalManifest, LoadsTheClipsWithTheirQuestions)
{
    TemporaryFolder folder;
    // The keys "version", "length" and "hint" have no counterpart in the expected value, so
    // unknown keys must be skipped. The source is a string, null and absent in turn; the last two
    // both load as none.
    writeFile(folder / "media.json", R"({"version": 1, "clips": [
        {"id": "talk", "path": "clips/talk.mp4", "category": "lecture", "source": "a conference", "length": 62,
         "questions": [
            {"kind": "picture", "question": "Which city is on the slide?", "answers": ["Lisbon", "Lisboa"], "hint": "x"},
            {"kind": "sound", "question": "What does the speaker count to?", "answers": []}]},
        {"id": "talk", "path": "/elsewhere/b.wav", "category": "", "source": null, "questions": []},
        {"id": "c", "path": "c.mov", "category": "demo", "questions": [{"kind": "sound", "question": "", "answers": ["3"]}]}
    ]})");
    const MediaEvalManifest expected {.clips = {
        MediaEvalClip {
            .id = "talk",
            .path = "clips/talk.mp4",
            .category = "lecture",
            .source = "a conference",
            .questions = {
                {QuestionKind::picture, "Which city is on the slide?", {"Lisbon", "Lisboa"}},
                {QuestionKind::sound, "What does the speaker count to?", {}},
            },
        },
        // Repeated ids and any path are kept as written: nothing here checks them.
        MediaEvalClip {.id = "talk", .path = "/elsewhere/b.wav", .category = "", .questions = {}},
        MediaEvalClip {.id = "c", .path = "c.mov", .category = "demo", .questions = {{QuestionKind::sound, "", {"3"}}}},
    }};
    const auto manifest = MediaEvalManifest::load(folder / "media.json");
    EXPECT_EQ(manifest, expected);

    // None is left out when written, and what is written reads back.
    const nlohmann::json json = manifest;
    EXPECT_EQ(json["clips"][0]["source"], "a conference");
    // Asked with contains because json is const: indexing a const nlohmann::json with a key it
    // lacks is undefined behaviour.
    EXPECT_FALSE(json["clips"][1].contains("source"));
    EXPECT_EQ(json["clips"][2]["questions"][0],
        nlohmann::json::parse(R"({"kind": "sound", "question": "", "answers": ["3"]})"));
    EXPECT_EQ(json.get<MediaEvalManifest>(), expected);

    EXPECT_EQ(MediaEvalQuestion::allKinds, (std::array {QuestionKind::picture, QuestionKind::sound}));
    EXPECT_EQ(rawValue(QuestionKind::sound), "sound");
    EXPECT_EQ(mediaEvalKind("picture"), QuestionKind::picture);
    EXPECT_EQ(mediaEvalKind("Picture"), std::nullopt);
}

TEST(MediaEvalManifest, ManifestsThatDoNotDecodeFailWithTheirKeyPath)
{
    // Wraps one question in a clip that is otherwise valid, so the failure can only come from the
    // question and its path starts with clips[0].questions[0].
    const auto withQuestion = [](const std::string& question) {
        return R"({"clips": [{"id": "a", "path": "a.mp4", "category": "c", "questions": [)" + question + "]}]}";
    };
    // Text that is not JSON has no key to blame, so its path is empty. A missing key is named as
    // if it were there, as in clips[0].path, and a wrong element carries its index, as in
    // answers[1] for the 2 after "one". A kind that is a string but not a known one is corrupted
    // data, while a kind of 1 is a type mismatch.
    const struct {
        std::string manifest;
        DecodingError::Kind kind;
        std::string codingPath;
    } cases[] = {
        {"", DecodingError::Kind::dataCorrupted, ""},
        {R"({"clips": [)", DecodingError::Kind::dataCorrupted, ""},
        {R"({})", DecodingError::Kind::keyNotFound, "clips"},
        {R"({"clips": {}})", DecodingError::Kind::typeMismatch, "clips"},
        {R"({"clips": [7]})", DecodingError::Kind::typeMismatch, "clips[0]"},
        {R"({"clips": [{"id": "a", "path": "a.mp4", "category": "c"}]})", DecodingError::Kind::keyNotFound,
            "clips[0].questions"},
        {R"({"clips": [{"id": "a", "path": "a.mp4", "category": "c", "source": 3, "questions": []}]})",
            DecodingError::Kind::typeMismatch, "clips[0].source"},
        {R"({"clips": [{"id": "a", "category": "c", "questions": []}]})", DecodingError::Kind::keyNotFound,
            "clips[0].path"},
        {withQuestion(R"({"kind": "video", "question": "q", "answers": []})"), DecodingError::Kind::dataCorrupted,
            "clips[0].questions[0].kind"},
        {withQuestion(R"({"kind": "Sound", "question": "q", "answers": []})"), DecodingError::Kind::dataCorrupted,
            "clips[0].questions[0].kind"},
        {withQuestion(R"({"kind": 1, "question": "q", "answers": []})"), DecodingError::Kind::typeMismatch,
            "clips[0].questions[0].kind"},
        {withQuestion(R"({"kind": "sound", "question": "q", "answers": ["one", 2]})"),
            DecodingError::Kind::typeMismatch, "clips[0].questions[0].answers[1]"},
        {withQuestion(R"({"kind": "sound", "question": "q", "answers": "one"})"), DecodingError::Kind::typeMismatch,
            "clips[0].questions[0].answers"},
        {withQuestion(R"({"kind": "sound", "question": "q", "answers": [null]})"), DecodingError::Kind::typeMismatch,
            "clips[0].questions[0].answers[0]"},
        {withQuestion(R"({"kind": "sound", "answers": []})"), DecodingError::Kind::keyNotFound,
            "clips[0].questions[0].question"},
    };
    TemporaryFolder folder;
    for (const auto& [manifest, kind, codingPath] : cases) {
        writeFile(folder / "media.json", manifest);
        try {
            MediaEvalManifest::load(folder / "media.json");
            // Reached only if load returns. An exception of another type is not caught here and
            // fails the whole test, so the later cases would not run.
            ADD_FAILURE() << manifest << " loaded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << manifest;
            EXPECT_EQ(error.codingPath(), codingPath) << manifest;
        }
    }
    try {
        MediaEvalManifest::load(folder / "missing.json");
        ADD_FAILURE() << "a missing manifest loaded";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.path1(), folder / "missing.json");
        // Two error codes are equal only if their categories match as well as their numbers, so
        // the loader has to report this failure in the generic category, not the system one.
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
    }
}

TEST(MediaEvalManifest, AClipsFileMustLieInTheManifestsFolder)
{
    TemporaryFolder outside;
    writeFile(outside / "private.mp4", "theirs");
    TemporaryFolder folder;
    const auto manifestFolder = folder / "media";
    // Written before the links, since create_symlink does not make the clips folder they are
    // placed in.
    writeFile(manifestFolder / "clips/talk.mp4", "ours");
    std::filesystem::create_symlink(outside / "private.mp4", manifestFolder / "clips/link.mp4");
    std::filesystem::create_symlink(outside.path(), manifestFolder / "away");
    // A relative target is resolved from the folder of the link, so this one leads to
    // clips/talk.mp4 and stays inside.
    std::filesystem::create_symlink("talk.mp4", manifestFolder / "clips/same.mp4");
    const auto clip
        = [](std::string path) { return MediaEvalClip {.id = "a", .path = std::move(path), .category = ""}; };

    // Compared in canonical form because clipFile follows links, and the temporary folder may
    // itself be reached through one.
    const auto inside = std::filesystem::canonical(manifestFolder / "clips/talk.mp4");
    EXPECT_EQ(MediaEvalManifest::clipFile(clip("clips/talk.mp4"), manifestFolder), inside);
    EXPECT_EQ(MediaEvalManifest::clipFile(clip("./clips//same.mp4"), manifestFolder), inside);
    // A clip not made yet still has its place; opening it is the runner's failure.
    EXPECT_EQ(MediaEvalManifest::clipFile(clip("new.wav"), manifestFolder),
        std::filesystem::canonical(manifestFolder) / "new.wav");

    // Two of these paths would lead back to the real clip, ../media/clips/talk.mp4 and
    // clips/../clips/talk.mp4, and are still refused: a ".." is enough. The one of 16 characters
    // holds a zero byte after talk.mp4, where a system call would stop reading and open the real
    // clip. The last two look like plain relative paths and leave the folder only once their links
    // are followed, so a check of the text alone would let them through.
    for (const std::string& path : {(outside / "private.mp4").string(), std::string("../media/clips/talk.mp4"),
             std::string("clips/../clips/talk.mp4"), std::string(""), std::string("clips/talk.mp4\0x", 16),
             std::string("clips/link.mp4"), std::string("away/private.mp4")})
        EXPECT_EQ(MediaEvalManifest::clipFile(clip(path), manifestFolder), std::nullopt) << path;
}

} // namespace
